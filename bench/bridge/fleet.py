#!/usr/bin/python3
"""A fleet of panels fed over MQTT, measured: one Mosquitto broker on 127.0.0.1 and N panels,
each a watcher on the simulated board with a fast clock (epd_show_lgpio --watch --publish) and
its bridge (epdkit-mqtt), receiving a new picture a minute for a simulated day.

   bench/bridge/fleet.py [--build build] [--panels 200] [--rate 360] [--hours 24]

It reports:
- whether every panel shows the last picture sent to it, and whether any broke its rules
  (the refreshes that each simulated board lists, its first 99, none closer than the interval;
  and their count, no more than a day's worth);
- the broker's and the bridges' processor use and resident memory, sampled through the run,
  so that a growth shows;
- the latency from a picture's publication to the panel showing it (its watcher's status
  saying so), for pictures that came when the panel's rules let it refresh at once: probe
  panels, fed only by the probe, each no sooner than its interval after its last picture,
  while the rest of the fleet is under its load. On the simulated board a refresh takes no
  real time, so this is the bridges' and the watcher's own time: broker, checks, the picture
  written whole, the watcher's wake, settle (1 s of its clock, 1/rate of it in real time),
  read and cycle, and its status written.

The watchers' clock runs `rate` times faster than real time (EPD_SIM_TIME_RATE): a day of 1440
pictures per panel passes in 86400/rate seconds. The broker and the bridges run in real time,
so their load is that of a fleet `rate` times busier than one that gets a picture a minute.
Everything runs under a tmpfs folder (/dev/shm) of its own, removed at the end.
A measurement, not a test: it asserts nothing and always ends with status 0 unless it cannot
run.
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
INTERVAL_S = 180  # the watchers' default


# --- a minimal MQTT 3.1.1 publisher: CONNECT, PUBLISH with QoS 1 -------------------------------

def _length(n):
    out = bytearray()
    while True:
        byte, n = n % 128, n // 128
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def _text(value):
    data = value.encode()
    return struct.pack(">H", len(data)) + data


class Publisher:
    def __init__(self, port, client_id):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        body = _text("MQTT") + bytes([4, 0x02]) + struct.pack(">H", 0) + _text(client_id)
        self.sock.sendall(b"\x10" + _length(len(body)) + body)
        if self.sock.recv(4)[:2] != b"\x20\x02":
            raise RuntimeError("the broker refused the publisher")
        self.packet = 0
        self.lock = threading.Lock()
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):  # the PUBACKs
        try:
            while self.sock.recv(65536):
                pass
        except OSError:
            pass

    def publish(self, topic, payload):
        with self.lock:
            self.packet = self.packet % 65535 + 1
            body = _text(topic) + struct.pack(">H", self.packet) + payload
            self.sock.sendall(b"\x33" + _length(len(body)) + body)  # QoS 1, retained


# --- the fleet ----------------------------------------------------------------------------------

def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def digest(bw, red):
    value = 14695981039346656037
    for byte in bw + red:
        value = ((value ^ byte) * 1099511628211) % 2**64
    return f"{value:016x}"


def pictures(build, folder, count):
    """count panel pictures that differ, as PNG bytes, with their digests."""
    sys.path.insert(0, os.path.join(build, "python"))
    import epdkit
    made = []
    for n in range(count):
        canvas = epdkit.Canvas()
        canvas.rectangle(5, 5, 5 + 10 * (n % 18 + 1), 40, epdkit.BLACK, fill=True)
        canvas.write(f"Picture {n}", box=(5, 60, 190, 60), size=28,
                     colour="red" if n % 2 else "black")
        path = os.path.join(folder, f"picture-{n}.png")
        epdkit.preview(canvas).save(path)
        with open(path, "rb") as file:
            made.append((file.read(), digest(*epdkit.to_planes(path))))
    return made


def status_digest(folder):
    try:
        with open(os.path.join(folder, "status.json")) as file:
            text = file.read()
    except OSError:
        return None
    at = text.find('"digest": "')
    return text[at + 11:at + 27] if at >= 0 else None


def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--panels", type=int, default=200)
    parser.add_argument("--rate", type=int, default=360)
    parser.add_argument("--hours", type=float, default=24)
    parser.add_argument("--probes", type=int, default=10,
                        help="panels kept apart for the latency (default 10)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    show = os.path.join(build, "bin", "epd_show_lgpio")
    bridge = os.path.join(build, "bin", "epdkit-mqtt")
    mosquitto = shutil.which("mosquitto", path="/usr/sbin:/usr/bin")
    for program in (show, bridge, mosquitto):
        if not program or not os.access(program, os.X_OK):
            sys.exit(f"fleet: {program} is missing: build the kit (and scripts/deps.sh mosquitto)")

    root = tempfile.mkdtemp(prefix="epdkit-fleet-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    processes = []
    try:
        port = free_port()
        with open(os.path.join(root, "mosquitto.conf"), "w") as config:
            config.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                         "max_queued_messages 10000\nmax_inflight_messages 100\n"
                         "log_dest none\n")
        broker = subprocess.Popen([mosquitto, "-c", os.path.join(root, "mosquitto.conf")])
        processes.append(broker)
        while socket.socket().connect_ex(("127.0.0.1", port)) != 0:
            time.sleep(0.01)

        made = pictures(build, root, 16)
        panels = []
        for n in range(args.panels):
            folder = os.path.join(root, f"panel-{n:03d}")
            inbox, status = os.path.join(folder, "inbox"), os.path.join(folder, "status")
            os.makedirs(inbox)
            env = dict(os.environ, EPD_SIM_TIME_RATE=str(args.rate), EPD_SIM_TRACE="0",
                       EPD_SIM_OUT=os.path.join(folder, "sim"),
                       EPDKIT_LOCK=os.path.join(folder, "panel.lock"))
            for name in [name for name in env if name.startswith("EPD_SIM_") and name not in
                         ("EPD_SIM_TIME_RATE", "EPD_SIM_TRACE", "EPD_SIM_OUT")]:
                del env[name]
            log = open(os.path.join(folder, "watcher.log"), "w")
            watcher = subprocess.Popen([show, "--watch", os.path.join(inbox, "panel.png"),
                                        "--state", os.path.join(folder, "state"),
                                        "--publish", status],
                                       env=env, stdout=log, stderr=log)
            log = open(os.path.join(folder, "bridge.log"), "w")
            feeder = subprocess.Popen([bridge, "--host", "127.0.0.1", "--port", str(port),
                                       "--panel-id", f"panel-{n:03d}", "--inbox", inbox,
                                       "--status", status], stdout=log, stderr=log)
            processes += [watcher, feeder]
            panels.append({"folder": folder, "status": status, "watcher": watcher,
                           "bridge": feeder, "last": None})
        time.sleep(2)  # every bridge connected

        probes, loaded = panels[:args.probes], panels[args.probes:]
        minutes = int(args.hours * 60)
        minute_s = 60 / args.rate
        print(f"fleet: {args.panels} panels ({len(probes)} of them probes), a picture a minute "
              f"for {args.hours:g} h at {args.rate}x: {minutes} minutes in "
              f"{minutes * minute_s:.0f} s, {len(loaded) / minute_s:.0f} pictures/s")

        samples = []
        bridges = [panel["bridge"].pid for panel in panels]

        def sample(at):
            samples.append((at, cpu_s(broker.pid), rss_kib(broker.pid),
                            sum(cpu_s(pid) for pid in bridges),
                            sum(rss_kib(pid) for pid in bridges)))

        latencies = []
        done = threading.Event()

        def probe():
            publisher = Publisher(port, "fleet-probe")
            k = 0
            while not done.is_set():
                for panel in probes:
                    if done.is_set():
                        break
                    payload, want = made[k % len(made)]
                    k += 1
                    if panel["last"] == want:
                        payload, want = made[k % len(made)]
                        k += 1
                    started = time.monotonic()
                    publisher.publish(f"epdkit/{os.path.basename(panel['folder'])}/picture",
                                      payload)
                    while status_digest(panel["status"]) != want:
                        if time.monotonic() - started > 10:
                            break
                        time.sleep(0.0005)
                    else:
                        latencies.append(time.monotonic() - started)
                    panel["last"] = want
                # Each probe panel again only once its interval has passed, twice over.
                time.sleep(max(0.0, 2 * INTERVAL_S / args.rate - 0.0))

        prober = threading.Thread(target=probe)
        publisher = Publisher(port, "fleet-publisher")
        start = time.monotonic()
        sample(0.0)
        prober.start()
        next_sample = 10.0
        for minute in range(minutes):
            due = start + minute * minute_s
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            payload, want = made[minute % len(made)]
            for panel in loaded:
                publisher.publish(f"epdkit/{os.path.basename(panel['folder'])}/picture", payload)
                panel["last"] = want
            if time.monotonic() - start >= next_sample:
                sample(time.monotonic() - start)
                next_sample += 10.0
        sample(time.monotonic() - start)
        done.set()
        prober.join()
        elapsed = time.monotonic() - start
        # The last pictures are shown once the bridges have taken what the broker holds for them
        # and each panel's interval has passed: up to two minutes more.
        drained = time.monotonic()
        while time.monotonic() - drained < 120:
            showing = sum(status_digest(panel["status"]) == panel["last"] for panel in panels)
            if showing == len(panels):
                break
            time.sleep(0.2)
        drain = time.monotonic() - drained
        run_s = time.monotonic() - start

        for panel in panels:
            panel["watcher"].send_signal(signal.SIGTERM)
            panel["bridge"].send_signal(signal.SIGTERM)
        for panel in panels:
            panel["watcher"].wait(60)
            panel["bridge"].wait(60)
        closest, most = None, 0
        for panel in panels:
            times = []
            with open(os.path.join(panel["folder"], "sim", "summary.txt")) as summary:
                for line in summary:
                    fields = line.split()
                    if line.startswith("refreshes:"):
                        most = max(most, int(fields[1]))
                    elif len(fields) >= 4 and fields[1] == "at" and fields[3].startswith("s"):
                        times.append(float(fields[2]))
            gaps = [b - a for a, b in zip(times, times[1:])]
            if gaps:
                closest = min(gaps) if closest is None else min(closest, min(gaps))

        print(f"fleet: the day's pictures were sent in {elapsed:.1f} s; {showing} of "
              f"{len(panels)} panels show the last picture sent to them, {drain:.1f} s later")
        print(f"fleet: rules: the closest two listed refreshes of any panel are {closest:.1f} s "
              f"apart (interval {INTERVAL_S} s); the most refreshes of one panel: {most}, where "
              f"the {run_s * args.rate / 3600:.1f} h of its clock allow "
              f"{int(run_s * args.rate // INTERVAL_S) + 1}")
        print("fleet: processor and memory, sampled (cpu as cores busy since the last sample):")
        print("    at s   broker cpu   broker RSS   bridges cpu   bridges RSS (all)")
        for before, after in zip(samples, samples[1:]):
            span = after[0] - before[0]
            print(f"  {after[0]:6.0f}   {(after[1] - before[1]) / span:10.3f}   "
                  f"{after[2] / 1024:7.1f} MiB   {(after[3] - before[3]) / span:11.3f}   "
                  f"{after[4] / 1024:8.1f} MiB")
        if latencies:
            ordered = sorted(latencies)
            p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
            print(f"fleet: publish to shown, {len(ordered)} probes under load: median "
                  f"{statistics.median(ordered) * 1000:.1f} ms, 99th percentile "
                  f"{p99 * 1000:.1f} ms, most {ordered[-1] * 1000:.1f} ms")
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
