// The text card of the text benchmarks: ten lines of Latin, Greek and Cyrillic at 16 pixels
// in DejaVu Sans on the 200 x 200 canvas. card_vs_pillow.py draws the same lines.
#pragma once

constexpr const char* kCardText =
    "Grüße aus Zürich, 21 °C\n"
    "Καλημέρα από τη Ρόδο\n"
    "Привет, Москва: −3 °C\n"
    "Łódź, Kraków i Gdańsk\n"
    "Ώρα: 07:45 · Σάββατο\n"
    "Температура: 18,5 °C\n"
    "Ça va? Où est l'été?\n"
    "Θερμοκρασία 24 °C\n"
    "Ёжик в тумане, 1975\n"
    "AVATAR Tokyo WAVE Tø";
constexpr int kCardSize = 16;
constexpr int kCardLines = 10;
constexpr int kCardX = 4;  // the box: the canvas less this margin at the sides
constexpr int kCardY = 2;  // and this at the top and bottom
