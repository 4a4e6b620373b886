"""No code of an AVX2 or AVX-512 kernel file may be shared with the files of
its library built for another level.  An inline or template function
defined in an AVX2 object and in a scalar one is one symbol to the linker,
which keeps either copy: the scalar path could then run AVX2 instructions
on a CPU without them (and the AVX2 path AVX-512 ones).  Usage:
kernel_isolation.py NM LIBRARY:OBJECT|OBJECT|... [LIBRARY:...]"""
import subprocess
import sys


def defined_code(nm, obj):
    out = subprocess.run([nm, "--defined-only", "-P", obj], check=True, capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines() if len(line.split()) > 1 and line.split()[1] in "TW"}


def level(obj):
    """0 for a scalar object, else the rank of its instruction-set level."""
    return 2 if "_avx512" in obj else 1 if "_avx2" in obj else 0


def main():
    nm, groups = sys.argv[1], sys.argv[2:]
    faults = []
    for group in groups:
        library, _, objects = group.partition(":")
        objects = [o for o in objects.split("|") if o]
        code = {o: defined_code(nm, o) for o in objects}
        for fast in (o for o in objects if level(o)):
            for other in (o for o in objects if level(o) < level(fast)):
                for symbol in sorted(code[fast] & code[other]):
                    faults.append(f"{library}: {symbol} is defined by {fast} and {other}")
    for f in faults:
        print(f)
    print(f"{len(faults)} shared symbol(s)" if faults else "no fast kernel code shared across levels")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
