"""Files of JSON lines that another process appends to while the test reads them."""

import json


def read_json_lines(path):
    """The records written so far: none while the file is not there yet, and the last line only once it
    is whole."""
    try:
        with open(path, encoding="utf-8") as records:
            text = records.read()
    except FileNotFoundError:
        return []
    return [json.loads(line) for line in text.split("\n")[:-1] if line.strip()]
