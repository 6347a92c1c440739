"""The checks that the Python test drivers share (tests/ansible/cases.py,
tests/fleet/cases.py): each failed expectation is kept in `failures`, which
the driver prints and counts at its end."""

failures = []


def expect(what, got, want):
    if got != want:
        failures.append('%s:\n    got  %r\n    want %r' % (what, got, want))


def expect_true(what, cond, detail=''):
    if not cond:
        failures.append('%s%s' % (what, ': ' + str(detail) if detail else ''))
