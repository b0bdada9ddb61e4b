// Targets and LUNs as the reports print them: the size rule and the SCSI data the
// target mapping reads (REPORT LUNS lists, capacity data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Prints the size line of a byte count (the size rule); nothing for 0.
void Kestro_DisplayLunSize(uint64_t bytes);

namespace kestro::info {

// The size rule: whole MB (rounded half up) up to 1023, else GB, TB or PB with two
// decimals; the text ends with its newline.
std::string lunSizeText(uint64_t bytes);

// The OS LUN number of an 8-byte FCP LUN.
uint32_t osLunNumber(const uint8_t* fcpLun);

// Big-endian numbers of SCSI data.
uint32_t readBE32(const uint8_t* p);
uint64_t readBE64(const uint8_t* p);

// Capacity data (LUN attribute 1538, READ CAPACITY reply) of `length` bytes: the last
// block address and the block size; the 64-bit address of bytes 8-15 when the first
// word is all ones and the data holds it. False when shorter than 8 bytes.
bool readCapacityData(const uint8_t* data, size_t length, uint64_t& lastLba, uint32_t& blockSize);

// How many 8-byte LUN entries of a REPORT LUNS reply a reader may visit: those the list
// length announces, never more than the buffer of `size` bytes holds.
uint32_t reportLunsEntries(const uint8_t* data, uint32_t size);

}  // namespace kestro::info
