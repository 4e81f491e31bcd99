#!/usr/bin/python3
"""Sets the integrity attribute of the test page's script tag to the script's current digest."""
import base64
import hashlib
import pathlib
import re

pages = pathlib.Path(__file__).parent / 'pages'
digest = base64.b64encode(hashlib.sha256((pages / 'assets/test.js').read_bytes()).digest()).decode()
index = pages / 'index.html'
index.write_text(re.sub(r'integrity="sha256-[^"]*"', f'integrity="sha256-{digest}"', index.read_text(), count=1))
