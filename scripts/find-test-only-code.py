#!/usr/bin/env python3
"""Lists the functions of the program's own code (src/ and spindrel/, outside
the test folders) that no product reaches: neither the Tevra program, nor the
tool programs, nor the spindrel shared library. What is left of them is code
that only tests or benchmarks call.

The linker decides what a product reaches. The product targets are built into
their own build folder with every function and every datum in a section of its
own (-ffunction-sections -fdata-sections); each product's link is then run
again with --gc-sections, which keeps only what is reachable from the
program's entry, its static initialisers and (for the shared library) its
exported functions, following calls, function pointers and virtual tables.
A function of ours that no product link keeps is listed, with its place in
the source and its length in lines (from ctags). With --tests-build (a usual
build folder with the tests and benchmarks built) each listed function also
names how many test or benchmark objects refer to it by name.

  scripts/find-test-only-code.py                # build-reach/, 4 jobs
  scripts/find-test-only-code.py --tests-build build --jobs 4
  scripts/find-test-only-code.py --no-build     # the build folder as it is

The first run compiles the products once (a quarter of an hour on 4 cores);
later runs compile only what changed. TEVRA_SOURCE_DIR names another source
folder than the one this script is in.

What it cannot see: a function defined in a header and inlined everywhere,
and a template that only tests instantiate, have no copy in the products'
objects (an accessor in a class body that only tests call is not listed);
lambdas are counted with the function that holds them. A listed function may
also be one that only other listed functions call (its count of test objects
is then 0).

A function whose declaration (in the header beside its source, or in the
header named after its class in that folder or the one above) or definition
has a comment directly above it with a line that begins "Kept for" (saying
whom it serves: programs outside Tevra that link the library, or tests that
need it as a seam) is listed with "kept, says whom it serves", and counted
apart.
"""
import argparse
import collections
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

SOURCE_DIR = os.environ.get("TEVRA_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRODUCT_TARGETS = ["Tevra", "tevra_dicom_screen", "SpindrelCore"]
OWN_ROOTS = ("src/", "spindrel/")
CLONE_SUFFIX = re.compile(r"(\.(cold|part|isra|constprop|lto_priv|localalias)(\.\d+)?)+$")


def is_own_source(relative):
    if not relative.startswith(OWN_ROOTS):
        return False
    parts = relative.split("/")
    return not any(p in ("test", "tests", "testing", "bench") for p in parts[:-1])


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def configure_and_build(build_dir, jobs):
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DCMAKE_C_FLAGS=-ffunction-sections -fdata-sections",
                        "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target"] + PRODUCT_TARGETS, check=True,
                   stdout=subprocess.DEVNULL)


def link_with_gc(build_dir, target, scratch):
    """Runs the target's link again with section garbage collection; returns
    (files the link loaded, {file: set of removed sections})."""
    commands = run(["ninja", "-C", build_dir, "-t", "commands", target]).strip().splitlines()
    link = commands[-1]
    words = shlex.split(link)
    output = os.path.join(scratch, target)
    rewritten = []
    i = 0
    while i < len(words):
        if words[i] == "-o":
            rewritten += ["-o", output]
            i += 2
            continue
        if words[i] in (":", "&&"):
            i += 1
            continue
        rewritten.append(words[i])
        i += 1
    # A link of a shared library names the soname; that is harmless here.
    link_map = output + ".map"
    rewritten += ["-Wl,--gc-sections", "-Wl,--print-gc-sections", "-Wl,-Map=" + link_map]
    result = subprocess.run(rewritten, cwd=build_dir, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"the link of {target} failed:\n{result.stderr}")
    removed = collections.defaultdict(set)
    pattern = re.compile(r"removing unused section '([^']+)' in file '([^']+)'")
    for line in result.stderr.splitlines():
        m = pattern.search(line)
        if m:
            removed[normalise(build_dir, m.group(2))].add(m.group(1))
    # The objects named on the command line, and the archive members the link
    # map says were taken in.
    loaded = {normalise(build_dir, w) for w in rewritten if w.endswith(".o")}
    with open(link_map) as f:
        for member in re.findall(r"(\S+\.a\([^()\s]+\.o\))", f.read()):
            loaded.add(normalise(build_dir, member))
    return loaded, removed, rewritten


def normalise(build_dir, name):
    m = re.match(r"^(.*)\(([^()]+)\)$", name)
    if m:
        return os.path.normpath(os.path.join(build_dir, m.group(1))) + "(" + m.group(2) + ")"
    return os.path.normpath(os.path.join(build_dir, name))


def function_symbols(path):
    """{object name: [(symbol, section, is_local)]} for an object or an archive."""
    out = run(["objdump", "-t", path])
    result = collections.defaultdict(list)
    current = path
    archive = path.endswith(".a")
    line_re = re.compile(r"^[0-9a-f]+ (.{7}) (\S+)\t[0-9a-f]+ (.*)$")
    for line in out.splitlines():
        if archive and line.endswith("file format elf64-x86-64"):
            member = line.split(":")[0].strip()
            current = f"{path}({member})"
            continue
        m = line_re.match(line)
        if not m:
            continue
        flags, section, symbol = m.groups()
        if "F" not in flags or section == "*UND*":
            continue
        result[current].append((symbol, section, flags[0] == "l"))
    return result


def source_of_objects(build_dir):
    """Maps each object file (and archive member) to its source, relative to
    the source folder."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    by_object = {}
    by_target_member = {}
    for e in entries:
        output = e.get("output")
        if output is None:
            words = shlex.split(e["command"])
            output = words[words.index("-o") + 1]
        out = os.path.normpath(os.path.join(e["directory"], output))
        src = os.path.relpath(os.path.normpath(os.path.join(e["directory"], e["file"])), SOURCE_DIR)
        by_object[out] = src
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
        if m:
            by_target_member[(m.group(1), os.path.basename(out))] = src
    return by_object, by_target_member


def object_source(name, by_object, by_target_member):
    m = re.match(r"^(.*)\(([^()]+)\)$", name)
    if m:
        archive = os.path.basename(m.group(1))
        target = re.sub(r"^lib|\.a$", "", archive)
        return by_target_member.get((target, m.group(2)))
    return by_object.get(name)


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return dict(zip(names, out))


def strip_templates(text):
    result, depth = [], 0
    i = 0
    while i < len(text):
        if text.startswith("operator<<", i) or text.startswith("operator>>", i):
            result.append(text[i:i + 10])
            i += 10
            continue
        c = text[i]
        if c == "<":
            depth += 1
        elif c == ">" and depth:
            depth -= 1
        elif depth == 0:
            result.append(c)
        i += 1
    return "".join(result)


def qualified_name(demangled):
    """'ns::Class::method' and the number of parameters, or None."""
    text = demangled.replace("(anonymous namespace)", "__anon")
    if "{lambda" in text or "{unnamed" in text or text.startswith(("vtable", "typeinfo", "guard", "construction")):
        return None
    text = re.sub(r"\[abi:[^\]]*\]", "", text)
    text = re.sub(r"( const| volatile| &&| &)+$", "", text)
    if not text.endswith(")"):
        return None
    depth = 0
    for i in range(len(text) - 1, -1, -1):
        if text[i] == ")":
            depth += 1
        elif text[i] == "(":
            depth -= 1
            if depth == 0:
                break
    name, params = text[:i], text[i + 1:-1]
    name = strip_templates(name).strip()
    if " " in name and "operator" not in name:
        name = name.rsplit(" ", 1)[1]
    params = strip_templates(params).strip()
    count = 0 if params in ("", "void") else params.count(",") + 1
    return name.lstrip("*&"), count


def ctags_definitions():
    files = []
    for root in OWN_ROOTS:
        for folder, _, names in os.walk(os.path.join(SOURCE_DIR, root)):
            for n in names:
                rel = os.path.relpath(os.path.join(folder, n), SOURCE_DIR)
                if n.endswith((".cpp", ".h", ".hxx", ".txx", ".hpp")) and is_own_source(rel):
                    files.append(rel)
    # Macros used at namespace scope without a semicolon after them would be
    # read as the head of a function reaching to the end of the file, hiding
    # the functions after them.
    macros = ["-D", "Q_DECLARE_METATYPE(type)=", "-D", "TEVRA_DTI_RECON_INSTANCE(mask)="]
    out = run(["ctags", "--language-force=c++", "--kinds-c++=f", "--fields=+neZS"] + macros + ["-o", "-"] + files,
              cwd=SOURCE_DIR)
    definitions = collections.defaultdict(list)
    for line in out.splitlines():
        if line.startswith("!"):
            continue
        fields = line.split("\t")
        name, path = fields[0], fields[1]
        extra = dict(f.split(":", 1) for f in fields[3:] if ":" in f)
        scope = extra.get("scope", "")
        scope = scope.split(":", 1)[1] if ":" in scope else ""
        qualified = (scope + "::" + name) if scope else name
        qualified = re.sub(r"__anon[0-9a-f]+", "__anon", strip_templates(qualified))
        signature = strip_templates(extra.get("signature", "()"))
        signature = signature[1:signature.rindex(")")].strip() if ")" in signature else ""
        count = 0 if signature in ("", "void") else signature.count(",") + 1
        start, end = int(extra.get("line", 0)), int(extra.get("end", extra.get("line", 0)))
        definitions[qualified.split("::")[-1]].append((qualified, path, start, end, count))
    return definitions


def find_definition(definitions, qualified, count, source):
    last = qualified.split("::")[-1]
    parts = qualified.split("::")
    candidates = []
    for d in definitions.get(last, []):
        dparts = d[0].split("::")
        # ctags may leave out an enclosing namespace, or see one the mangled
        # name does not carry (an anonymous one).
        if parts[-len(dparts):] == dparts or dparts[-len(parts):] == parts or \
                [p for p in dparts if p != "__anon"] == [p for p in parts if p != "__anon"]:
            candidates.append(d)
    if not candidates:
        return None
    same_count = [d for d in candidates if d[4] == count] or candidates
    stem = os.path.splitext(source or "")[0]
    same_file = [d for d in same_count if os.path.splitext(d[1])[0] == stem] or same_count
    exact = [d for d in same_file if d[0] == qualified] or same_file
    return exact[0]


def comment_above(lines, index):
    """The lines of the // comment that ends right above lines[index]."""
    block = []
    i = index - 1
    while i >= 0 and lines[i].strip().startswith("//"):
        block.insert(0, lines[i].strip()[2:].strip())
        i -= 1
    return block


def says_whom_it_serves(path, start, qualified):
    """Whether a comment right above the function's definition or its
    declaration in the header beside it has a line that begins "Kept for"."""
    name = qualified.split(" (")[0].split("::")[-1]
    declared = re.compile(r"(^|[\s*&:~])" + re.escape(name) + r"\s*\(")
    places = [(path, start - 1)]
    stem = os.path.splitext(path)[0]
    # A class's members may be defined in several sources (CmdParserCwl.cpp,
    # slots/fMainWindowLauncherSlots.cpp) and declared in the header named
    # after the class, in the same folder or the one above it.
    folder = os.path.dirname(path)
    scopes = qualified.split(" (")[0].split("::")[:-1]
    headers = [stem + ".h", stem + ".hpp"] + [os.path.join(f, s + e) for f in (folder, os.path.dirname(folder))
                                              for s in scopes for e in (".h", ".hpp")]
    for header in dict.fromkeys(headers):
        if header != path and os.path.exists(os.path.join(SOURCE_DIR, header)):
            with open(os.path.join(SOURCE_DIR, header), errors="replace") as f:
                lines = f.read().splitlines()
            places += [(header, i) for i, line in enumerate(lines)
                       if declared.search(line) and not line.strip().startswith("//")]
    for place, index in places:
        with open(os.path.join(SOURCE_DIR, place), errors="replace") as f:
            lines = f.read().splitlines()
        if 0 <= index < len(lines) and any(c.startswith("Kept for") for c in comment_above(lines, index)):
            return True
    return False


def referring_objects(tests_build, mangled_names):
    """How many test or benchmark objects name each symbol."""
    by_object, _ = source_of_objects(tests_build)
    counts = collections.Counter()
    wanted = set(mangled_names)
    for obj, src in by_object.items():
        if is_own_source(src) or not os.path.exists(obj):
            continue
        if not src.startswith(OWN_ROOTS + ("bench/",)):
            continue
        names = set(run(["nm", "-j", obj]).split())
        for n in names & wanted:
            counts[n] += 1
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(SOURCE_DIR, "build-reach"))
    parser.add_argument("--tests-build", help="a build folder with the tests and benchmarks built")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--no-build", action="store_true", help="use the build folder as it is")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    if not args.no_build:
        configure_and_build(build_dir, args.jobs)

    by_object, by_target_member = source_of_objects(build_dir)
    loaded_any = set()
    kept_keys = set()
    inputs = set()
    with tempfile.TemporaryDirectory(prefix="tevra-reach-") as scratch:
        links = {t: link_with_gc(build_dir, t, scratch) for t in PRODUCT_TARGETS}
    for loaded, _, words in links.values():
        for w in words:
            path = os.path.normpath(os.path.join(build_dir, w))
            if w.endswith((".o", ".a")) and path.startswith(build_dir) and os.path.exists(path):
                inputs.add(path)
    symbols = {}
    for path in sorted(inputs):
        symbols.update(function_symbols(path))

    def key(obj, symbol, local):
        base = CLONE_SUFFIX.sub("", symbol)
        return (obj, base) if local else ("", base)

    for target, (loaded, removed, _) in links.items():
        for obj in loaded:
            for symbol, section, local in symbols.get(obj, []):
                if section not in removed.get(obj, ()):
                    kept_keys.add(key(obj, symbol, local))

    definitions = ctags_definitions()
    own = collections.defaultdict(lambda: {"keys": set(), "symbols": set()})
    mangled = set()
    for obj, entries in symbols.items():
        source = object_source(obj, by_object, by_target_member)
        if source is None or not is_own_source(source):
            continue
        for symbol, section, local in entries:
            mangled.add(CLONE_SUFFIX.sub("", symbol))
    names = demangle(sorted(mangled))
    for obj, entries in symbols.items():
        source = object_source(obj, by_object, by_target_member)
        if source is None or not is_own_source(source):
            continue
        for symbol, section, local in entries:
            base = CLONE_SUFFIX.sub("", symbol)
            parsed = qualified_name(names.get(base, base))
            if not parsed:
                continue
            found = find_definition(definitions, parsed[0], parsed[1], source)
            if not found:
                continue
            # An overload ctags did not see is not folded into the one it saw.
            place = (found[1], found[2]) if found[4] == parsed[1] else (found[1], found[2], parsed[1])
            entry = own[place]
            entry["keys"].add(key(obj, symbol, local))
            entry["symbols"].add(base)
            entry["definition"] = found if len(place) == 2 else \
                (found[0] + f" (an overload of {parsed[1]} parameters)",) + tuple(found[1:])

    unreached = []
    for place, entry in own.items():
        if entry["keys"] & kept_keys:
            continue
        qualified, path, start, end, _ = entry["definition"]
        unreached.append((path, start, end, qualified.replace("__anon::", ""), entry["symbols"]))
    unreached.sort()
    counts = referring_objects(os.path.abspath(args.tests_build), [s for u in unreached for s in u[4]]) \
        if args.tests_build else None
    total_lines = 0
    kept = 0
    for path, start, end, qualified, syms in unreached:
        lines = end - start + 1
        total_lines += lines
        refs = f"\t{sum(counts[s] for s in syms)} test/bench objects" if counts is not None else ""
        serves = says_whom_it_serves(path, start, qualified)
        kept += serves
        print(f"{path}:{start}\t{lines} lines\t{qualified}{refs}" + ("\tkept, says whom it serves" if serves else ""))
    print(f"{len(unreached)} functions, {total_lines} lines that no product reaches "
          f"(of {len(own)} functions of our own code compiled into the products); "
          f"{kept} of them say whom they are kept for, {len(unreached) - kept} do not")


if __name__ == "__main__":
    main()
