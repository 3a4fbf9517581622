"""The exceptions of epdkit: one base class, and one subclass for each way a show can fail.

Each carries what the show programs (epd_show_lgpio, ...) say for the same failure: the
message as `message` and their exit status as `status`, and what the board library and the
panel driver wrote while it happened (their own lines, kept from the program's standard
output and error) as `output`.
"""

__all__ = [
    "Error",
    "PictureError",
    "FontError",
    "OptionError",
    "BoardError",
    "PanelInUseError",
    "SpiError",
    "BusyTimeoutError",
    "NoAnswerError",
    "TextDoesNotFitError",
    "StateError",
    "TooSoonError",
    "PublishError",
    "NotShownError",
    "SimulatedBoardWarning",
]


class Error(Exception):
    """A failure of the kit.

    message: what went wrong and what to check, as the show programs say it.
    status: the exit status a show program ends with for the same failure.
    output: the lines the board library and the driver wrote meanwhile, or "".
    """

    status = None

    def __init__(self, message, output=""):
        super().__init__(message)
        self.message = message
        self.output = output

    def __str__(self):
        lines = [line.rstrip("\r") for line in self.output.splitlines()]
        said = "".join("\n  " + line for line in lines if line.strip())
        return self.message + said


class PictureError(Error):
    """The picture, the text or a font cannot be read or found, or the picture is not one.
    Nothing was sent: the panel shows what it showed."""

    status = 1


class FontError(PictureError):
    """A font cannot be found (fontconfig knows no such family) or read."""


class OptionError(Error, ValueError):
    """An option is wrong, as the show programs' command line would be. Nothing was sent."""

    status = 2


class BoardError(Error):
    """The board cannot be set up: lgpio cannot open the GPIO chip, or wiringPi cannot set
    itself up or cannot identify the board (permissions?). Nothing was sent."""

    status = 3


class PanelInUseError(Error):
    """The panel is in use: another program holds its lock (a show program, a watcher, a
    Panel of another program; the message names the process where the system tells), or
    this program has a Panel open on it already. Also when the panel's lock file
    (EPDKIT_LOCK, else /run/lock/epdkit-panel.lock) cannot be made or opened. Nothing was
    sent: the lines were not touched."""

    status = 9


class SpiError(Error):
    """SPI cannot be opened: enable it (raspi-config, Interface Options, SPI) and check that
    this user may use it. Nothing was sent."""

    status = 4


class BusyTimeoutError(Error):
    """The panel stayed busy past the limit (45 s, or busy_timeout): a slow refresh in the
    cold, or no panel (an lgpio board reads an unplugged panel as busy). It was reset, which
    stops a refresh, and sent to sleep."""

    status = 5


class NoAnswerError(Error):
    """The panel never went busy for the refresh: none answered, or its BUSY wire is loose (a
    wiringPi board reads an unplugged panel as ready). It was sent to sleep once a refresh
    would have ended."""

    status = 6


class TextDoesNotFitError(Error):
    """The text does not fit the panel at its size (shrink=True finds the largest size that
    fits, or give a smaller size or margin). Nothing was sent."""

    status = 8


class StateError(Error):
    """The state folder cannot be made or used (permissions? a file in its place?). The board
    was released: the Panel is not open."""

    status = 10


class TooSoonError(Error):
    """show(..., wait=False) came within the interval after the last refresh (min_interval):
    nothing was sent. wait: the seconds until a refresh may come. No show program fails
    this way (--watch waits), so status is None."""

    def __init__(self, message, wait):
        super().__init__(message)
        self.wait = wait


class PublishError(Error, ConnectionError):
    """publish() cannot reach the broker, or the broker refuses it (its user name, password or
    certificate; its ACL), as epdkit-publish says it."""

    status = 11


class NotShownError(PublishError, TimeoutError):
    """publish(..., wait=S): the picture was sent, but these panels did not say they show it
    within S seconds (a panel off, a watcher that waits out its interval). panels: their ids;
    digest: the planes' digest."""

    status = 12

    def __init__(self, message, panels, digest):
        super().__init__(message)
        self.panels = panels
        self.digest = digest


class SimulatedBoardWarning(UserWarning):
    """The panel is the simulated board's: nothing is driven, and what it would show goes to
    PNG files (EPD_SIM_OUT, default sim-out/). Also what the simulated board says of its
    files."""


_BY_STATUS = {
    error.status: error
    for error in (PictureError, OptionError, BoardError, SpiError, BusyTimeoutError,
                  NoAnswerError, TextDoesNotFitError, PanelInUseError, StateError)
}


def _python_names(message):
    """The show programs' option names (--no-red) as the keywords of epdkit (no_red)."""
    import re  # only for a failure

    return re.sub(r"--([a-z][a-z-]*)", lambda m: m.group(1).replace("-", "_"), message)


def from_status(status, message, output="", kind=""):
    """The exception for a failure with the show programs' exit status; used by the extension
    modules."""
    if kind == "font":
        return FontError(message, output)
    kind_of_error = _BY_STATUS.get(status)
    if kind_of_error is None:
        error = Error(message, output)
        error.status = status
        return error
    if kind_of_error is OptionError:
        message = _python_names(message)
    return kind_of_error(message, output)
