#!/usr/bin/python3
"""status_card.py: the greenhouse status screen of status_card.cpp, in Python: a title, the
time, the temperature and a humidity bar, drawn with the kit's drawing library and shown in one
panel cycle. Readings come from the command line here; a real card reads a sensor.

    usage: status_card.py [HH:MM:SS [TEMPERATURE [HUMIDITY]]]   (default: now, 21 C, 64 %)
    BOARD=wiringpi status_card.py ...   (default lgpio; sim: the simulated board)
"""
import os
import sys
import time

import epdkit


def draw_card(hour, minute, second, temperature, humidity):
    canvas = epdkit.Canvas()
    # Title: white letters on a red band.
    canvas.rectangle(1, 1, canvas.width, 36, epdkit.RED, fill=True)
    canvas.text(30, 8, "GREENHOUSE", epdkit.FONT20, epdkit.WHITE)

    canvas.clock(32, 48, hour, minute, second, epdkit.FONT24)
    canvas.line(10, 82, 190, 82, dotted=True)

    # Temperature, with a small ring for the degree sign; red when it is too warm.
    colour = epdkit.RED if temperature >= 30 else epdkit.BLACK
    canvas.text(10, 100, "Temp", epdkit.FONT16)
    canvas.number(90, 96, temperature, epdkit.FONT24, colour)
    canvas.circle(132, 101, 3, colour)
    canvas.text(137, 96, "C", epdkit.FONT24, colour)

    # Humidity as a bar of 0 to 100 %.
    canvas.text(10, 135, "Humidity", epdkit.FONT16)
    canvas.number(140, 135, humidity, epdkit.FONT16)
    canvas.text(140 + 2 * 11, 135, "%", epdkit.FONT16)  # after two digits of 11 pixels
    canvas.rectangle(10, 160, 190, 180)
    filled = min(max(humidity, 0), 100)
    if filled > 0:
        canvas.rectangle(12, 162, 12 + filled * 176 // 100, 179, fill=True)
    canvas.text(10, 186, "updated by status_card", epdkit.FONT8)
    return canvas


def main(args):
    now = time.localtime()
    hour, minute, second = now.tm_hour, now.tm_min, now.tm_sec
    if args:
        try:
            hour, minute, second = (int(part) for part in args[0].split(":"))
            if not (0 <= hour <= 23 and 0 <= minute <= 59 and 0 <= second <= 59):
                raise ValueError
        except ValueError:
            sys.exit(f"status_card.py: '{args[0]}' is no time; give HH:MM:SS")
    temperature = int(args[1]) if len(args) > 1 else 21
    humidity = int(args[2]) if len(args) > 2 else 64
    card = draw_card(hour, minute, second, temperature, humidity)
    try:
        with epdkit.Panel(os.environ.get("BOARD", "lgpio")) as panel:
            panel.show(card)
    except epdkit.Error as error:
        sys.exit(f"status_card.py: {error}")


if __name__ == "__main__":
    main(sys.argv[1:])
