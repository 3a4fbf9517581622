"""Pictures for panels over MQTT, as epdkit-publish sends them: turned into the panel's planes
here, by the show programs' own code, and sent to each panel's bridge as the panel's own
picture, retained, so that a panel that is off shows it when it comes back, once."""

from __future__ import annotations

import os

from ._canvas import panel_name
from ._content import core, panel_for, planes_of, text_planes
from ._errors import NotShownError, OptionError, PublishError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Sequence

    from ._content import Picture

def _path(name, value):
    if value is None:
        return None
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} is a path, not {type(value).__name__}")
    return os.fspath(value)


def publish(panel_ids: str | Sequence[str], picture: Picture | None = None, *,
            text: str | None = None, font: str | Sequence[str] = "DejaVu Sans", size: int = 24,
            shrink: bool = False, align: str = "left", colour: str = "black", margin: int = 4,
            dither: bool = False, threshold: int | None = None, no_red: bool = False,
            rotate: int = 0, host: str = "localhost", port: int | None = None,
            prefix: str = "epdkit", username: str | None = None,
            password_file: str | os.PathLike | None = None, tls: bool = False,
            cafile: str | os.PathLike | None = None, capath: str | os.PathLike | None = None,
            cert: str | os.PathLike | None = None, key: str | os.PathLike | None = None,
            keepalive: int = 30, wait: float | None = None, panel: str | None = None) -> str:
    """Sends a picture (anything Panel.show takes) or a text (Panel.show_text's keywords) to
    the panels of these ids over MQTT, and returns the digest of the planes they will show, as
    their state topic gives it. With wait (seconds), waits until each panel's state says it
    shows them: a panel shows a picture within its rules, which can take minutes; NotShownError
    names those that did not in time. panel: the panels' kind, one of epdkit.panels(), for
    their size and colours (default a Canvas's own, else the 1.54-inch black/white/red one).

    The broker: host, port (1883, or 8883 with TLS), prefix (the panels' topics are
    <prefix>/<panel id>/...), username and password_file (the password is the first line of
    the file, never an argument), TLS with tls=True against the system's certificates, or
    cafile / capath, and a client certificate with cert and key. PublishError when the broker
    cannot be reached or refuses."""
    try:
        from . import _mqtt
    except ImportError:
        raise PublishError("this build of the kit has no MQTT client: install libmosquitto-dev "
                           "and build the kit again") from None

    ids = [panel_ids] if isinstance(panel_ids, str) else list(panel_ids)
    if not ids:
        raise OptionError("panel_ids names no panel")
    for panel_id in ids:
        if not isinstance(panel_id, str):
            raise TypeError(f"a panel id is a str, not {type(panel_id).__name__}")
        problem = _mqtt.panel_id_problem(panel_id)
        if problem:
            raise OptionError(problem)
    if not isinstance(prefix, str) or _mqtt.prefix_problem(prefix):
        raise OptionError(f"prefix {_mqtt.prefix_problem(prefix) if isinstance(prefix, str) else 'is a str'}")
    if (picture is None) == (text is None):
        raise OptionError("send one thing: a picture or text=")
    if text is not None:
        bw, red, _ = text_planes(text, font=font, size=size, shrink=shrink, align=align,
                                 colour=colour, margin=margin, rotate=rotate, panel=panel)
    else:
        bw, red, _ = planes_of(picture, dither=dither, threshold=threshold, no_red=no_red,
                               rotate=rotate, panel=panel)
    kind = panel_name(panel if text is not None else panel_for(picture, panel))
    if bw is None:
        bw = red = b"\xff" * next(n for k, _, _, _, n, _ in core().panels() if k == kind)
    for name, value in (("port", port), ("keepalive", keepalive)):
        if value is not None and (not isinstance(value, int) or isinstance(value, bool)):
            raise TypeError(f"{name} is a whole number, not {type(value).__name__}")
    if port is not None and not 1 <= port <= 65535:
        raise OptionError(f"port is 1 to 65535, not {port}")
    if not 5 <= keepalive <= 600:
        raise OptionError(f"keepalive is 5 to 600 s, not {keepalive}")
    if password_file is not None and username is None:
        raise OptionError("a password_file needs its username")
    if (cert is None) != (key is None):
        raise OptionError("cert and key go together")
    if wait is not None and (not isinstance(wait, (int, float)) or isinstance(wait, bool)
                             or wait <= 0):
        raise OptionError(f"wait is a number of seconds above 0, not {wait!r}")
    try:
        digest, missing = _mqtt.publish(
            bw, red, ids, host, port or 0, prefix, username,
            _path("password_file", password_file), bool(tls), _path("cafile", cafile),
            _path("capath", capath), _path("cert", cert), _path("key", key), keepalive,
            float(wait or 0), kind)
    except _mqtt.MqttError as error:
        raise PublishError(str(error)) from None
    if missing:
        raise NotShownError(f"not shown within {wait} s on {', '.join(missing)}", missing,
                            digest)
    return digest
