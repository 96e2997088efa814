#!/usr/bin/env python3
"""Checks one tolvane-cli JSON document against the published schema.

    check_schema.py SCHEMA DOCUMENT     exit 0 when it follows, 1 with the reason
"""
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
try:
    document = json.load(open(sys.argv[2], encoding="utf-8"))
    jsonschema.validate(document, schema, cls=jsonschema.Draft7Validator)
except (ValueError, jsonschema.ValidationError) as e:
    print(e)
    sys.exit(1)
