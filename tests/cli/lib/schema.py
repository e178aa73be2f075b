# SPDX-License-Identifier: MIT
# Holds files of quarnel-check's --json output to the shipped JSON Schema of
# its format, doc/quarnel-check.schema.json: each file must be UTF-8 and one
# JSON object, read by a strict parser (no key twice, no NaN or Infinity),
# that the schema takes.
# usage: schema.py SCHEMA FILE...
#   prints a WRONG line for each file it does not take and, last, how many
#   it took; exits 1 where one was not taken
# As a module: load(raw) reads the bytes raw as the strict parser does,
# raising ValueError where they are no such object; problems(validator,
# raw) gives what is wrong with them, an empty list where nothing is.
import json
import sys

import jsonschema


def validator_of(schema_path):
    with open(schema_path, encoding="utf-8") as schema:
        return jsonschema.Draft202012Validator(json.load(schema))


def _strict_object(pairs):
    keys = [key for key, _ in pairs]
    if len(set(keys)) != len(keys):
        raise ValueError("a key twice: %r" % keys)
    return dict(pairs)


def _no_constant(name):
    raise ValueError("a bare %s" % name)


def load(raw):
    return json.loads(raw.decode("utf-8"), object_pairs_hook=_strict_object,
                      parse_constant=_no_constant)


def problems(validator, raw):
    try:
        data = load(raw)
    except ValueError as error:
        return ["not one JSON object in UTF-8 (%s)" % error]
    return [error.message for error in validator.iter_errors(data)]


if __name__ == "__main__":
    validator = validator_of(sys.argv[1])
    wrong = 0
    for path in sys.argv[2:]:
        with open(path, "rb") as listing:
            found = problems(validator, listing.read())
        if found:
            wrong += 1
            print("%s: WRONG: %s" % (path, "; ".join(found)))
    print("%d JSON objects held to the schema: %d taken" % (len(sys.argv) - 2, len(sys.argv) - 2 - wrong))
    sys.exit(1 if wrong else 0)
