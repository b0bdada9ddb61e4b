#!/usr/bin/env python3
"""Makes a host template of PORTS ports for the benchmarks.

    bench/genhost.py PORTS OUT_DIR [--from TEMPLATE_DIR]

The adapters of the template (hostmodels/demo by default) are copied in turn, each copy
with addresses of its own (port WWNs, node WWNs, MAC addresses), new instance numbers and
its own name, until the host has PORTS ports (the last copy keeps only the ports that
fit). OUT_DIR becomes a template in the logical form people edit (host.json and
adapters.json under opt/VEZuri/mxmgr/); `mxhost create DIR --from OUT_DIR` lays it out.
"""
import copy
import json
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MXMGR = os.path.join("opt", "VEZuri", "mxmgr")
ADDRESS = re.compile(r"^([0-9a-fA-F]{2})([:-])([0-9a-fA-F]{2}\2){4,6}[0-9a-fA-F]{2}$")


def renumber(text, copy_no):
    """An address of the copy: the two bytes before the last replaced by the copy number."""
    sep = ":" if ":" in text else "-"
    parts = text.split(sep)
    parts[-3] = "%02x" % ((copy_no >> 8) & 0xFF)
    parts[-2] = "%02x" % (copy_no & 0xFF)
    return sep.join(parts)


def readdress(value, copy_no):
    if isinstance(value, dict):
        return {k: readdress(v, copy_no) for k, v in value.items()}
    if isinstance(value, list):
        return [readdress(v, copy_no) for v in value]
    if isinstance(value, str) and ADDRESS.match(value):
        return renumber(value, copy_no)
    return value


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    ports_wanted = int(argv[1])
    out = argv[2]
    source = os.path.join(HERE, "..", "hostmodels", "demo")
    if len(argv) == 5 and argv[3] == "--from":
        source = argv[4]
    model = json.load(open(os.path.join(source, MXMGR, "adapters.json")))
    templates = model["adapters"]

    adapters, ports, copy_no = [], 0, 0
    while ports < ports_wanted:
        for template in templates:
            if ports >= ports_wanted:
                break
            adapter = readdress(copy.deepcopy(template), copy_no + 1)
            adapter["name"] = "%s-%d" % (template["name"], copy_no)
            # Targets keep the addresses of the SAN they see.
            for new, old in zip(adapter["ports"], template["ports"]):
                if "targets" in old:
                    new["targets"] = copy.deepcopy(old["targets"])
            adapter["ports"] = adapter["ports"][: ports_wanted - ports]
            for port in adapter["ports"]:
                port["instance"] = ports
                ports += 1
            adapters.append(adapter)
        copy_no += 1
    model["adapters"] = adapters

    if os.path.exists(out):
        shutil.rmtree(out)
    shutil.copytree(source, out)
    with open(os.path.join(out, MXMGR, "adapters.json"), "w") as f:
        json.dump(model, f, indent=2)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
