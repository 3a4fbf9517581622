"""epdkit.publish against Mosquitto on 127.0.0.1 (a port of the test's own): the picture on the
broker is the panel's own, retained, its digest is the one returned, a wait ends when the
panel's state says it shows it, and a panel that never does, a broker that is not there and a
panel id that cannot be a topic's level are each said as they are."""

import io
import json
import shutil
import socket
import subprocess
import time

import pytest
from PIL import Image

import epdkit
from epdkit import _build

pytestmark = [
    pytest.mark.skipif(shutil.which("mosquitto", path="/usr/sbin:/usr/bin") is None,
                       reason="mosquitto is not installed (scripts/deps.sh installs it)"),
    pytest.mark.skipif(not _build.MQTT, reason="this build has no MQTT client (libmosquitto-dev)"),
]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture(scope="module")
def broker(tmp_path_factory):
    port = free_port()
    config = tmp_path_factory.mktemp("broker") / "mosquitto.conf"
    config.write_text(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
    process = subprocess.Popen([shutil.which("mosquitto", path="/usr/sbin:/usr/bin"), "-c",
                                str(config)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(500):
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                break
        time.sleep(0.01)
    yield port
    process.kill()
    process.wait()


def digest(bw, red):
    """The planes' digest as the watcher and the bridges compute it (64-bit FNV-1a)."""
    value = 14695981039346656037
    for byte in bw + red:
        value = ((value ^ byte) * 1099511628211) % 2**64
    return f"{value:016x}"


def retained(port, topic):
    return subprocess.run(["mosquitto_sub", "-p", str(port), "-t", topic, "-C", "1", "-W", "5"],
                          capture_output=True, check=True).stdout.rstrip(b"\n")


def test_the_panels_own_picture_is_retained_with_the_digest_returned(broker):
    canvas = epdkit.Canvas()
    canvas.rectangle(10, 10, 120, 60, epdkit.RED, fill=True)
    shown = epdkit.publish(["kitchen", "hall"], canvas, port=broker)
    assert shown == digest(*epdkit.to_planes(canvas))
    for panel in ("kitchen", "hall"):
        picture = Image.open(io.BytesIO(retained(broker, f"epdkit/{panel}/picture")))
        assert picture.size == (200, 200)
        assert picture.convert("RGB").tobytes() == epdkit.preview(canvas).tobytes()
    text = epdkit.publish("kitchen", text="Hello", size=40, colour="red", port=broker)
    assert text != shown

    # Another kind of panel: the picture is of its size, drawn on a canvas of it.
    wide = epdkit.Canvas(panel="2.9-bw")
    wide.rectangle(0, 0, 295, 20, epdkit.BLACK, fill=True)
    assert epdkit.publish("porch", wide, port=broker, panel="2.9-bw") == digest(
        *epdkit.to_planes(wide))
    picture = Image.open(io.BytesIO(retained(broker, "epdkit/porch/picture")))
    assert picture.convert("RGB").tobytes() == epdkit.preview(wide).tobytes()


def test_a_wait_ends_when_the_panels_state_says_it_shows_the_picture(broker):
    canvas = epdkit.Canvas()
    canvas.circle(100, 100, 40, epdkit.BLACK)
    expected = digest(*epdkit.to_planes(canvas))
    subprocess.run(["mosquitto_pub", "-p", str(broker), "-t", "epdkit/shown/state", "-r",
                    "-m", json.dumps({"digest": expected})], check=True)
    assert epdkit.publish("shown", canvas, port=broker, wait=10) == expected

    with pytest.raises(epdkit.NotShownError) as error:
        epdkit.publish(["shown", "away"], canvas, port=broker, wait=0.5)
    assert error.value.panels == ["away"]
    assert error.value.digest == expected
    assert error.value.status == 12


def test_a_broker_that_is_not_there_and_wrong_arguments_are_said(broker):
    with pytest.raises(epdkit.PublishError) as error:
        epdkit.publish("kitchen", epdkit.Canvas(), port=free_port())
    assert "cannot connect to localhost" in error.value.message
    with pytest.raises(epdkit.OptionError, match="not a panel id"):
        epdkit.publish("kitchen/#", epdkit.Canvas(), port=broker)
    with pytest.raises(epdkit.OptionError, match="a picture or text="):
        epdkit.publish("kitchen", port=broker)
    with pytest.raises(epdkit.OptionError, match="needs its username"):
        epdkit.publish("kitchen", epdkit.Canvas(), password_file="/etc/hostname")
