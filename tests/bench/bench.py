"""Whole-process benchmark of tervask against the usual tools and against the floor program.

Started by scripts/bench.sh, which builds the programs and provides an X display. Each
scenario runs its programs interleaved (A B C A B C ...) after a warm-up round, so that a
machine whose speed drifts over the run still gives fair ratios:

  A  tervask, writing its report into a temporary working folder, as a user runs it
  B  the usual tools: vulkaninfo --summary, then the OpenGL tool (glxinfo -B)
  C  the floor program: the bare driver calls of a capability check (tests/bench/floor.cpp)
  D  the floor program's OpenGL probe alone
  E  the floor program's Vulkan probe alone

max(D, E) per round is the limit of any design that runs the two probes side by side: the
ratio A / max(D, E) says how far tervask is from it.

Every process is started with posix_spawn and reaped with wait4. The rusage that wait4 returns
for a child covers that child and every descendant it has waited for (as RUSAGE_CHILDREN
would), so CPU time and peak resident memory cover a whole process tree, including worker
processes tervask starts. B's two programs run one after the other: their wall and CPU times
add up, its peak memory is the larger of the two.

Output: a table per scenario and one line per scenario starting with "BENCH " made of
key=value fields (times in milliseconds, memory in KiB, ratios as plain numbers, "n/a" where a
figure does not exist).
"""

import argparse
import json
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

QUIET = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
         (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]

# Variables of the caller's session that would change what the programs do.
SCRUBBED = ("SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XRDP_SESSION", "VK_DRIVER_FILES", "VK_ICD_FILENAMES",
            "VK_ADD_DRIVER_FILES", "VK_LOADER_DEBUG", "VK_INSTANCE_LAYERS", "MESA_GL_VERSION_OVERRIDE",
            "force_gl_vendor", "force_gl_renderer", "WAYLAND_DISPLAY", "TERVASK_FAKE_ICD_PROFILE",
            "TERVASK_FAKE_ICD_TRACE")


class Sample:
    def __init__(self, wall_ms, cpu_ms, rss_kib, status):
        self.wall_ms, self.cpu_ms, self.rss_kib, self.status = wall_ms, cpu_ms, rss_kib, status


def run_once(argv, env, cwd):
    """One process from start to reaping: wall time, user + system CPU time, peak RSS."""
    path = argv[0] if os.sep in argv[0] else shutil.which(argv[0], path=env.get("PATH"))
    os.chdir(cwd)
    start = time.perf_counter_ns()
    pid = os.posix_spawn(path, argv, env, file_actions=QUIET)
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter_ns() - start) / 1e6
    return Sample(wall, (usage.ru_utime + usage.ru_stime) * 1000.0, usage.ru_maxrss, os.waitstatus_to_exitcode(status))


def run_sequence(commands, env, cwd):
    """Several programs one after the other, as a script runs them: times add up, memory is the peak."""
    samples = [run_once(c, env, cwd) for c in commands]
    status = next((s.status for s in samples if s.status != 0), 0)
    return Sample(sum(s.wall_ms for s in samples), sum(s.cpu_ms for s in samples),
                  max(s.rss_kib for s in samples), status)


class Program:
    def __init__(self, key, label, commands, expect_zero=True, wall_only=False, failure_note=None):
        self.key, self.label, self.commands = key, label, commands
        self.failure_note = failure_note
        self.repeats = 0
        self.expect_zero, self.wall_only = expect_zero, wall_only
        self.samples = []
        self.failure = None


def quantiles(values):
    """Median and the quartiles around it."""
    if len(values) == 1:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return statistics.median(values), q[0], q[2]


def fmt(value, digits=0):
    return "n/a" if value is None else ("%.*f" % (digits, value))


def run_scenario(name, title, programs, env, cwd, runs, warmup, notes):
    print("\n== %s: %s" % (name, title), flush=True)
    for round_index in range(warmup + runs):
        for p in programs:
            if p.commands is None or p.failure:
                continue
            s = run_sequence(p.commands, env, cwd)
            # A program that fails now and then is run again, up to twice; the repeats are
            # counted and shown. (vulkaninfo's XCB connection is refused when it connects while
            # an X server resets, after its last client left: a display given by the caller may
            # do that; the benchmark's own Xvfb runs with -noreset.)
            for _ in range(2):
                if not p.expect_zero or s.status == 0:
                    break
                p.repeats += 1
                s = run_sequence(p.commands, env, cwd)
            if p.expect_zero and s.status != 0:
                p.failure = p.failure_note or "exit status %d" % s.status
                continue
            if round_index >= warmup:
                p.samples.append(s)
        print("  round %d of %d%s" % (round_index + 1, warmup + runs, " (warm-up)" if round_index < warmup else ""),
              file=sys.stderr, flush=True)

    ok = {p.key: p for p in programs if p.samples and not p.failure}
    header = "  %-46s %16s %16s %18s" % ("program", "wall ms", "CPU ms", "peak RSS MiB")
    print(header)
    print("  " + "-" * (len(header) - 2))
    fields = {"scenario": name, "runs": str(runs)}
    for p in programs:
        if p.key not in ok:
            why = "not run" if p.commands is None else p.failure
            print("  %-46s %s" % (p.key + "  " + p.label, "n/a (" + why + ")"))
            for metric in ("wall_ms", "cpu_ms", "rss_kib"):
                fields["%s_%s" % (p.key, metric)] = "n/a"
            continue
        row = []
        for metric, scale, digits in (("wall_ms", 1, 0), ("cpu_ms", 1, 0), ("rss_kib", 1 / 1024, 1)):
            if p.wall_only and metric != "wall_ms":
                row.append("%16s" % "-")
                fields["%s_%s" % (p.key, metric)] = "n/a"
                continue
            med, lo, hi = quantiles([getattr(s, metric) for s in p.samples])
            row.append("%16s" % ("%s [%s-%s]" % (fmt(med * scale, digits), fmt(lo * scale, digits),
                                                 fmt(hi * scale, digits))))
            fields["%s_%s" % (p.key, metric)] = fmt(med, 1 if metric != "rss_kib" else 0)
            fields["%s_%s_q1" % (p.key, metric)] = fmt(lo, 1 if metric != "rss_kib" else 0)
            fields["%s_%s_q3" % (p.key, metric)] = fmt(hi, 1 if metric != "rss_kib" else 0)
        print("  %-46s %s" % (p.key + "  " + p.label, " ".join(row)))
        if p.repeats:
            print("     (%d failed run%s of %s repeated)" % (p.repeats, "" if p.repeats == 1 else "s", p.key))
            fields["%s_repeats" % p.key] = str(p.repeats)
    print("  (median [first quartile-third quartile] of %d runs after %d warm-up round%s)"
          % (runs, warmup, "" if warmup == 1 else "s"))

    # Ratios of the same round, then their median: interleaving makes each pair fair.
    wall_only = any(p.key == "A" and p.wall_only for p in programs)
    for other in ("B", "C") if not wall_only else ():
        for metric in ("wall_ms", "cpu_ms", "rss_kib"):
            key = "A%s_%s" % (other, metric.split("_")[0])
            if "A" in ok and other in ok and not ok["A"].wall_only:
                pairs = zip(ok["A"].samples, ok[other].samples)
                fields[key] = fmt(statistics.median(getattr(a, metric) / getattr(b, metric) for a, b in pairs), 2)
            else:
                fields[key] = "n/a"
    if "A" in ok and "C" in ok:
        extra_cpu = [a.cpu_ms - c.cpu_ms for a, c in zip(ok["A"].samples, ok["C"].samples)]
        extra_rss = [a.rss_kib - c.rss_kib for a, c in zip(ok["A"].samples, ok["C"].samples)]
        fields["AminusC_cpu_ms"] = fmt(statistics.median(extra_cpu), 1)
        fields["AminusC_rss_kib"] = fmt(statistics.median(extra_rss), 0)
    # The limit of side-by-side probes: the slower of the two alone, round by round (wall time).
    if "A" in ok and "D" in ok and "E" in ok and not ok["A"].wall_only:
        rounds = zip(ok["A"].samples, ok["D"].samples, ok["E"].samples)
        fields["AmaxDE_wall"] = fmt(statistics.median(a.wall_ms / max(d.wall_ms, e.wall_ms) for a, d, e in rounds), 2)
    elif any(p.key in ("D", "E") for p in programs):
        fields["AmaxDE_wall"] = "n/a"
    if any(p.key == "A" and not p.wall_only for p in programs):
        print("  ratios (median of per-round ratios)   A/B  wall %s  CPU %s  memory %s" %
              (fields["AB_wall"], fields["AB_cpu"], fields["AB_rss"]))
        print("                                        A/C  wall %s  CPU %s  memory %s" %
              (fields["AC_wall"], fields["AC_cpu"], fields["AC_rss"]))
        if "AmaxDE_wall" in fields:
            print("  A / max(D, E), the probes side by side  wall %s" % fields["AmaxDE_wall"])
        if "AminusC_cpu_ms" in fields:
            print("  A minus C (median per round)          CPU %s ms  peak RSS %s KiB"
                  % (fields["AminusC_cpu_ms"], fields["AminusC_rss_kib"]))
    for note in notes:
        print("  note: " + note)
    return fields


def callgrind_split(tervask, env, cwd):
    """Runs tervask once under callgrind and splits its instructions between its own code and the rest.

    Own code: the instructions executed in tervask's executable, plus everything the C and C++
    run-time libraries execute when tervask's code calls them directly (formatting, strings,
    file reading), except the dynamic loader's entry points, which load and start the drivers.
    Everything else (driver libraries, the Vulkan loader, X11, ld.so, JIT code) is the drivers'.
    """
    folder = tempfile.mkdtemp(prefix="tervask-callgrind-")
    # The probe processes tervask starts are followed too: one output file per process.
    argv = ["valgrind", "--tool=callgrind", "--trace-children=yes",
            "--callgrind-out-file=" + os.path.join(folder, "callgrind.out.%p"), tervask]
    try:
        outputs = glob.glob(os.path.join(folder, "callgrind.out.*")) if run_once(argv, env, cwd).status >= 0 else []
        if not outputs:
            return None
        own = total = 0
        for out in outputs:
            o, t = callgrind_file_split(out, tervask)
            own += o
            total += t
        return own, total
    finally:
        shutil.rmtree(folder, True)


def callgrind_file_split(out, tervask):
    """Own and total instructions of one process's callgrind output."""
    runtime = ("libc.so", "libstdc++.so", "libm.so", "libgcc_s.so")
    # Run-time entry points that run other code than tervask's: the start-up that calls main,
    # the exit that runs the drivers' destructors, the dynamic loader that loads the drivers.
    NOT_OWN_CALLS = ("__libc_start", "exit", "_exit", "dl", "_dl", "__libc_dl")
    exe = os.path.realpath(tervask)
    names = {"ob": {}, "fn": {}}
    ob = fn = cob = cfn = None
    after_call = False
    own = total = 0

    def name(kind, text):
        text = text.strip()
        if text.startswith("("):
            ident, _, rest = text.partition(")")
            if rest.strip():
                names[kind][ident] = rest.strip()
            return names[kind].get(ident, "")
        return text

    with open(out, errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                ob = name("ob", line[3:])
            elif line.startswith("fn="):
                fn = name("fn", line[3:])
            elif line.startswith("cob="):
                cob = name("ob", line[4:])
            elif line.startswith("cfn="):
                cfn = name("fn", line[4:])
            elif line.startswith("calls="):
                after_call = True
            elif line[:1].isdigit() or (line[:1] and line[:1] in "+-*"):
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 else 0
                cfn = cfn or ""
                if after_call:
                    # Inclusive cost of a call made from the current function.
                    if ob == exe and cob and any(r in cob for r in runtime) and not cfn.startswith(NOT_OWN_CALLS):
                        own += cost
                    after_call = False
                    cob = cfn = None
                else:
                    total += cost
                    if ob == exe:
                        own += cost
    return own, total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--build", required=True, help="the native release build folder")
    parser.add_argument("--windows-exe", help="tervask.exe for the Wine scenario (none: skipped)")
    parser.add_argument("--wineprefix")
    parser.add_argument("--display", required=True)
    parser.add_argument("--no-callgrind", action="store_true")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    floor = os.path.join(build, "tests", "bench", "tervask_bench_floor")
    fake_icd = os.path.join(build, "tests", "support", "fake_icd", "libtervask_fake_icd.so")
    root = tempfile.mkdtemp(prefix="tervask-bench-")
    try:
        # tervask as a user has it: its own folder (the settings file lands beside it) and a
        # working folder that receives the report.
        appdir, workdir = os.path.join(root, "app"), os.path.join(root, "work")
        os.makedirs(appdir)
        os.makedirs(workdir)
        tervask = os.path.join(appdir, "tervask")
        shutil.copy2(os.path.join(build, "tervask"), tervask)

        base = {k: v for k, v in os.environ.items() if k not in SCRUBBED}
        x_env = dict(base, DISPLAY=args.display)
        headless = {k: v for k, v in base.items() if k != "DISPLAY"}
        usual_glx = [["vulkaninfo", "--summary"], ["glxinfo", "-B"]]

        # The fake Vulkan driver, made slow in vkCreateInstance, through the real loader.
        profile = {"delay": {"vkCreateInstance": 500},
                   "instanceExtensions": ["VK_KHR_surface", "VK_KHR_xcb_surface", "VK_KHR_xlib_surface",
                                          "VK_KHR_get_physical_device_properties2"],
                   "devices": [{"vendorID": 0x10DE, "name": "Fake GeForce", "apiVersion": "1.3.0",
                                "driverVersion": (531 << 22) | (41 << 14), "heaps": [{"mib": 8192, "flags": 1}],
                                "extensions": ["VK_KHR_swapchain", "VK_EXT_line_rasterization",
                                               "VK_EXT_extended_dynamic_state"], "queueFamilyCount": 1}]}
        with open(os.path.join(root, "profile.json"), "w") as f:
            json.dump(profile, f)
        with open(os.path.join(root, "fake_icd.json"), "w") as f:
            json.dump({"file_format_version": "1.0.0",
                       "ICD": {"library_path": fake_icd, "api_version": "1.3.239"}}, f)
        slow_env = dict(x_env, VK_DRIVER_FILES=os.path.join(root, "fake_icd.json"),
                        TERVASK_FAKE_ICD_PROFILE=os.path.join(root, "profile.json"),
                        VK_LOADER_LAYERS_DISABLE="~implicit~")

        def programs(b_commands, b_failure=None):
            return [Program("A", "tervask", [[tervask]], expect_zero=False),
                    Program("B", " + ".join(c[0] + " " + c[1] for c in b_commands) if b_commands else "usual tools",
                            b_commands, failure_note=b_failure),
                    Program("C", "floor program", [[floor]]),
                    Program("D", "floor program, OpenGL alone", [[floor, "opengl"]]),
                    Program("E", "floor program, Vulkan alone", [[floor, "vulkan"]])]

        lines = []
        lines.append(run_scenario("glx", "Mesa llvmpipe over GLX, lavapipe (X display %s)" % args.display,
                                  programs(usual_glx), x_env, workdir, args.runs, args.warmup, []))
        lines.append(run_scenario(
            "egl", "Mesa llvmpipe over EGL without a display, lavapipe",
            programs(None), headless, workdir, args.runs, args.warmup,
            ["B is n/a: Debian's eglinfo (mesa-utils 8.5.0) has no -B and reports no OpenGL vendor, "
             "renderer or version, so no usual tool learns the same facts without a display"]))
        lines.append(run_scenario(
            "slow-vk", "fake Vulkan driver asked to sleep 500 ms in vkCreateInstance, GLX on llvmpipe",
            programs(usual_glx, "failed: vulkaninfo creates a logical device, which the fake driver refuses"),
            slow_env, workdir, args.runs, args.warmup, []))

        if args.windows_exe:
            windir = os.path.join(root, "win")
            os.makedirs(windir)
            exe = os.path.join(windir, "tervask.exe")
            shutil.copy2(args.windows_exe, exe)
            wine_env = dict(x_env, WINEPREFIX=args.wineprefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            # One Wine server for all runs, as a Windows machine's services are already up.
            subprocess.run(["wineserver", "-p"], env=wine_env, check=False)
            try:
                lines.append(run_scenario(
                    "wine", "tervask.exe under Wine (wall time only, for the record)",
                    [Program("A", "wine tervask.exe", [["wine", exe]], expect_zero=False, wall_only=True)],
                    wine_env, workdir, args.runs, args.warmup,
                    ["a persistent Wine server runs for the whole scenario"]))
            finally:
                subprocess.run(["wineserver", "-k"], env=wine_env, check=False)
        else:
            print("\n== wine: skipped (no Wine, no Windows build, or --no-wine)")
            lines.append({"scenario": "wine", "runs": "0", "A_wall_ms": "n/a"})

        if not args.no_callgrind and shutil.which("valgrind"):
            split = callgrind_split(tervask, x_env, workdir)
            glx = lines[0]
            if split and glx.get("A_cpu_ms", "n/a") != "n/a":
                own, total = split
                share = own / total
                print("\n== own code (callgrind, one run of tervask in the glx scenario)")
                print("  instructions: %d of %d in tervask's own code and the run-time calls it makes (%.2f %%)"
                      % (own, total, 100 * share))
                print("  of A's median CPU time %s ms that is about %.1f ms" % (glx["A_cpu_ms"],
                                                                                 share * float(glx["A_cpu_ms"])))
                glx["own_instr_share"] = "%.4f" % share
                glx["own_cpu_ms_est"] = "%.1f" % (share * float(glx["A_cpu_ms"]))

        print()
        for fields in lines:
            print("BENCH " + " ".join("%s=%s" % kv for kv in fields.items()))
    finally:
        os.chdir("/")
        shutil.rmtree(root, True)


if __name__ == "__main__":
    sys.exit(main())
