#!/usr/bin/env python3
"""The text card of two builds of epd_text_bench side by side: before and after a change.

Runs the two benchmarks in turns, round after round (each round a few interleaved rounds of
its own in its own process), so that both see the same machine, and prints the medians of the
warm card, its blit floor and their ratio for each, and the after / before ratio.

  usage: /usr/bin/python3 bench/text/compare_builds.py BEFORE_BENCH AFTER_BENCH [--rounds N]
  e.g.:  git worktree add ../before <commit> && cmake -S ../before -B build-before ... &&
         cmake --build build-before --target epd_text_bench, then
         bench/text/compare_builds.py build-before/bin/epd_text_bench build/bin/epd_text_bench
"""
import argparse
import statistics
import subprocess


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=11)
    args = parser.parse_args()
    runs = {"before": ([], [], []), "after": ([], [], [])}
    for _ in range(max(1, args.rounds)):
        for name, bench in (("before", args.before), ("after", args.after)):
            out = subprocess.run([bench, "--raw", "--rounds", "5"], capture_output=True,
                                 text=True, check=True).stdout.split()
            card, floor, allocations = runs[name]
            card.append(float(out[0]))
            floor.append(float(out[1]))
            allocations.append(int(out[2]))
    medians = {}
    print(f"text card, median of {args.rounds} rounds taken in turns")
    for name, (card, floor, allocations) in runs.items():
        medians[name] = statistics.median(card)
        floor_ns = statistics.median(floor)
        print(f"  {name:6}  warm card {medians[name] / 1e3:8.2f} us   floor {floor_ns / 1e3:8.2f} us"
              f"   card / floor {medians[name] / floor_ns:5.2f}   {max(allocations)} heap allocations")
    print(f"  after / before  {medians['after'] / medians['before']:5.2f}")


if __name__ == "__main__":
    main()
