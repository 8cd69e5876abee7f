#!/usr/bin/env python3
"""vkcube under Xvfb (lavapipe) with Velmora's probe, two ways side by side.

limiter: Velmora's limiter (VELMORA_FPS_LIMIT) beside MangoHud's (fps_limit),
  runs of the same length. Both runs load MangoHud with its HUD hidden and its
  per-frame log on, and Velmora's probe, so each run is measured twice: by
  MangoHud's CSV log and by the probe's own ring. Prints mean FPS and the
  frame-time standard deviation (ms) per run and source.
overlay: unlimited vkcube with the overlay off, then on (VELMORA_OVERLAY=1),
  and for reference MangoHud with its HUD hidden, then shown, three rounds,
  measured by the probe's ring and the process's CPU time; the difference of
  the median CPU times per frame is an overlay's cost per frame on lavapipe
  (CPU rendering: its GPU work included).
Run it in a private network and mount namespace, with a /dev/shm of its own:
  unshare -n -m sh -c 'ip link set lo up && mount -t tmpfs tmpfs /dev/shm &&
      python3 bench/scripts/vkcube_side_by_side.py limiter build/release/src/app/libvelmora_probe.so 60 10'
  (or: ... vkcube_side_by_side.py overlay build/release/src/app/libvelmora_probe.so 0 10)
"""
import glob, json, os, statistics, struct, subprocess, sys, tempfile, time

mode = sys.argv[1]
probe_lib = os.path.abspath(sys.argv[2])
fps = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 10
WARMUP_S = 2.0  # MangoHud's log starts after autostart_log; the ring is cut to match


def start_xvfb():
    r, w = os.pipe()
    x = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
                         pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    display = os.read(r, 64).decode().strip()
    os.close(r)
    return x, ":" + display


def write_manifest(data_home):
    d = os.path.join(data_home, "vulkan", "implicit_layer.d")
    os.makedirs(d, exist_ok=True)
    layer = {"name": "VK_LAYER_VELMORA_frames", "type": "GLOBAL", "library_path": probe_lib,
             "api_version": "1.3.0", "implementation_version": "1", "description": "Velmora frame timing probe",
             "functions": {"vkNegotiateLoaderLayerInterfaceVersion": "vkNegotiateLoaderLayerInterfaceVersion"},
             "enable_environment": {"VELMORA_FRAMES": "1"}, "disable_environment": {"VELMORA_FRAMES_DISABLE": "1"}}
    with open(os.path.join(d, "velmora_frames.json"), "w") as f:
        json.dump({"file_format_version": "1.0.0", "layer": layer}, f)


def ring_stamps(pid, seen):
    """New stamps of the ring of `pid` since the last call (dict `seen` keeps the count).

    The announcement in /dev/shm names the ring's descriptor in the game
    (bytes 12-15); the ring is read through /proc/<pid>/fd, with pread."""
    try:
        with open("/dev/shm/velmora-frames-%d" % pid, "rb") as f:
            fd_number = struct.unpack_from("<i", f.read(32), 12)[0]
        fd = os.open("/proc/%d/fd/%d" % (pid, fd_number), os.O_RDONLY)
    except (OSError, struct.error):
        return []
    try:
        count = struct.unpack("<Q", os.pread(fd, 8, 192))[0]
        first = max(seen.get("n", 0), count - 8192)
        stamps = os.pread(fd, 8 * 8192, 256)
        out = [struct.unpack_from("<Q", stamps, 8 * (i % 8192))[0] for i in range(first, count)]
    finally:
        os.close(fd)
    seen["n"] = count
    return out


def figures(frame_times_ms):
    mean_ms = statistics.fmean(frame_times_ms)
    return 1000.0 / mean_ms, statistics.pstdev(frame_times_ms), len(frame_times_ms)


def run(kind, work):
    # Xvfb servers of other programs may take the display number between
    # ours choosing it and vkcube connecting: try again.
    for attempt in range(3):
        out = run_once(kind, work, attempt)
        if "velmora ring" in out:
            return out
    return out


def run_once(kind, work, attempt):
    x, display = start_xvfb()
    logs = tempfile.mkdtemp(prefix=kind.replace(" ", "-") + "-", dir=work)
    env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=work, VELMORA_FRAMES="1", MANGOHUD="1")
    config = "no_display,log_interval=0,output_folder=%s,autostart_log=%d,log_duration=%d" % (logs, int(WARMUP_S), seconds)
    if kind == "mangohud":
        config += ",fps_limit=%g" % fps
    elif kind == "velmora":
        env["VELMORA_FPS_LIMIT"] = "%g" % fps
    elif kind == "mangohud hud on":
        config = "output_folder=%s" % logs  # MangoHud's own HUD drawn, for reference
    elif kind != "mangohud hud off":
        del env["MANGOHUD"]
        if kind == "overlay on":
            env["VELMORA_OVERLAY"] = "1"
    env["MANGOHUD_CONFIG"] = config
    frames = int((fps or 300) * (seconds + WARMUP_S + 2))
    game_log = open(os.path.join(logs, "vkcube.log"), "w")
    game = subprocess.Popen(["vkcube", "--c", str(frames)], env=env, stdout=game_log, stderr=subprocess.STDOUT)
    stamps, seen = [], {}
    while True:
        pid, status, usage = os.wait4(game.pid, os.WNOHANG)
        if pid == game.pid:
            game.returncode = os.waitstatus_to_exitcode(status)
            break
        stamps += ring_stamps(game.pid, seen)
        time.sleep(0.1)
    x.terminate()
    x.wait()
    game_log.close()
    if game.returncode != 0:
        sys.stderr.write("%s: vkcube exited with %d:\n%s\n" % (kind, game.returncode,
                                                              open(game_log.name).read()[-2000:]))
    out = {"cpu ms per frame": (usage.ru_utime + usage.ru_stime) * 1000.0 / frames}
    csvs = glob.glob(os.path.join(logs, "*.csv"))
    csvs = [c for c in csvs if not c.endswith("_summary.csv")]
    if csvs:
        lines = open(csvs[0]).read().splitlines()
        head = next(i for i, l in enumerate(lines) if l.startswith("fps,frametime"))
        col = lines[head].split(",").index("frametime")
        # The first row spans the time before logging started.
        ft = [float(l.split(",")[col]) / 1000.0 for l in lines[head + 2:] if l.strip()]
        out["mangohud log"] = figures(ft)
    if len(stamps) > 2:
        start = stamps[0] + int(WARMUP_S * 1e9)
        end = start + int(seconds * 1e9)
        kept = [s for s in stamps if start <= s <= end]
        ft = [(b - a) / 1e6 for a, b in zip(kept, kept[1:])]
        out["velmora ring"] = figures(ft)
    return out


with tempfile.TemporaryDirectory() as work:
    write_manifest(work)
    if mode == "limiter":
        for kind in ("velmora", "mangohud"):
            for source, (mean_fps, sd, n) in [i for i in run(kind, work).items() if i[0] != "cpu ms per frame"]:
                print("%-9s limiter, %-13s: mean %.3f FPS, frame-time std-dev %.4f ms over %d frames"
                      % (kind, source, mean_fps, sd, n))
    else:
        # Alternating runs; on lavapipe the GPU is the CPU, so the process's
        # CPU time per frame holds the overlay's whole cost, and is steadier
        # than the wall-clock frame time on a shared machine.
        kinds = ("overlay off", "overlay on", "mangohud hud off", "mangohud hud on")
        cpu = {k: [] for k in kinds}
        for _ in range(3):
            for kind in kinds:
                out = run(kind, work)
                mean_fps, sd, n = out["velmora ring"]
                cpu[kind].append(out["cpu ms per frame"])
                print("%-15s: mean %.1f FPS, frame time %.4f ms (std-dev %.4f ms) over %d frames, CPU %.4f ms a frame"
                      % (kind, mean_fps, 1000.0 / mean_fps, sd, n, out["cpu ms per frame"]))
        for name, off, on in (("Velmora's overlay", "overlay off", "overlay on"),
                              ("MangoHud's HUD", "mangohud hud off", "mangohud hud on")):
            a, b = statistics.median(cpu[off]), statistics.median(cpu[on])
            print("%s: cost per frame (median CPU time, all threads) %.4f ms (%.4f -> %.4f)" % (name, b - a, a, b))
