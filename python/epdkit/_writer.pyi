# A watcher's schedule written as the web page writes it (private: epdkit.Schedule checks and
# words the arguments).

FILE_NAME: str
MAX_PICTURES: int

def write(folder: bytes, panel: str, quiet_on: bool, spans: list[str], playlist_on: bool,
          every_s: int, items: list[tuple[bytes, bytes, str]]) -> None: ...
