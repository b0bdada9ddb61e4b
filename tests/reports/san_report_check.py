#!/usr/bin/env python3
"""The SAN report read back with real readers: `exportsaninfo csv` with Python's csv
module and `exportsaninfo xml` with an XML parser, on a host whose names hold the
characters each format must quote or escape. Both reports must carry the same rows."""
import csv, io, json, os, shutil, subprocess, sys, tempfile
import xml.etree.ElementTree as ET

kestro, mxhost = sys.argv[1], sys.argv[2]
AWKWARD = 'VZ-FC32 "rev,2" <lab & test>\'s'

def main():
    tmp = tempfile.mkdtemp()
    try:
        host = os.path.join(tmp, 'host')
        subprocess.run([mxhost, 'create', host, '--from', 'demo'], check=True, capture_output=True)
        # The host's model in the single-file form people edit: the demo template's,
        # changed, in place of the files mxhost laid out.
        template = os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../hostmodels/demo/opt/VEZuri/mxmgr/adapters.json')
        model_path = os.path.join(host, 'opt/VEZuri/mxmgr/adapters.json')
        shutil.rmtree(os.path.join(host, 'opt/VEZuri/mxmgr/model'))
        model = json.load(open(template))
        model['adapters'][0]['hba']['model'] = AWKWARD
        model['adapters'][0]['ports'][0]['targets'][0]['luns'][0]['product'] = 'line\nbreak, "quoted"'
        json.dump(model, open(model_path, 'w'))
        env = dict(os.environ, MX_HOST_DIR=host)
        run = lambda fmt: subprocess.run([kestro, 'exportsaninfo', fmt], env=env, capture_output=True, text=True)

        c = run('csv')
        assert c.returncode == 0, c
        rows = list(csv.reader(io.StringIO(c.stdout, newline='')))
        header, rows = rows[0], rows[1:]
        assert all(len(r) == len(header) for r in rows), 'ragged CSV rows'
        col = {name: i for i, name in enumerate(header)}
        assert any(r[col['Model']] == AWKWARD for r in rows), 'model name not read back from CSV'
        assert any(r[col['Product']] == 'line\nbreak, "quoted"' for r in rows), 'product not read back from CSV'

        x = run('xml')
        assert x.returncode == 0, x
        root = ET.fromstring(x.stdout)
        assert root.tag == 'SANReport' and root.get('host') == 'sanhost01'
        assert root.find('Adapter').get('model') == AWKWARD, 'model name not read back from XML'
        assert any(l.get('product') == 'line\nbreak, "quoted"' for l in root.iter('LUN')), 'product not read back from XML'
        # The same report: one CSV row per LUN, or per port or target without one.
        xml_rows = 0
        for adapter in root.iter('Adapter'):
            ports = adapter.findall('Port')
            xml_rows += 0 if ports else 1
            for port in ports:
                targets = port.findall('Target')
                xml_rows += 0 if targets else 1
                for target in targets:
                    xml_rows += max(1, len(target.findall('LUN')))
        assert xml_rows == len(rows), (xml_rows, len(rows))
        assert len(list(root.iter('LUN'))) > 0
        print('SAN report: %d rows, CSV and XML agree' % len(rows))
    finally:
        shutil.rmtree(tmp)

main()
