#!/usr/bin/env python3
"""The soak benchmark's fixed-period figures: per-minute floors of memory samples and their
slope, which must show growth only where there is growth, whichever item was on screen."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import soak  # noqa: E402


def trace(seconds, period, memory):
    """Samples every `period` seconds of memory(t) as the benchmark takes them."""
    return [{"t_s": round(i * period, 1), "rss_mb": memory(i * period)} for i in range(int(seconds / period) + 1)]


# A playlist of four 7 s items whose memory differs by item (a video takes 60 MB more than a
# still), on top of a base that grows by `growth` MB per minute.
def phased(growth):
    return lambda t: 400 + growth * t / 60 + (60 if int(t // 7) % 4 == 2 else 0)


class MinuteFloors(unittest.TestCase):
    def test_floors_of_whole_minutes_only(self):
        samples = [{"t_s": t, "rss_mb": m} for t, m in
                   [(0, 5), (10, 3), (59.9, 4), (60, 9), (100, 8), (130, 7), (179, 1)]]
        # 120..180 is cut off at 179: no sample at or after its end
        self.assertEqual(soak.minute_floors(samples, "rss_mb", 0), [(0, 3), (1, 8)])
        # a sample at the end of a minute completes it
        self.assertEqual(soak.minute_floors(samples + [{"t_s": 180, "rss_mb": 2}], "rss_mb", 0),
                         [(0, 3), (1, 8), (2, 1)])
        # minutes count from the start; samples before it do not count
        self.assertEqual(soak.minute_floors(samples, "rss_mb", 10), [(0, 3), (1, 8)])
        self.assertEqual(soak.minute_floors(samples, "rss_mb", 60), [(0, 8)])
        # a minute without samples is left out, not taken as zero
        gap = [{"t_s": t, "rss_mb": 5} for t in (0, 30, 150, 200, 240)]
        self.assertEqual(soak.minute_floors(gap, "rss_mb", 0), [(0, 5), (2, 5), (3, 5)])
        self.assertEqual(soak.minute_floors([], "rss_mb", 0), [])

    def test_slope_of_floors_follows_the_base_not_the_item_on_screen(self):
        for growth in (0.0, 0.5, -0.3):
            with self.subTest(growth=growth):
                floors = soak.minute_floors(trace(20 * 60, 5, phased(growth)), "rss_mb", 0)
                self.assertEqual(len(floors), 20)
                self.assertAlmostEqual(soak.floor_slope_per_min(floors), growth, delta=0.02)

    def test_fewer_than_two_floors_give_no_slope(self):
        self.assertIsNone(soak.floor_slope_per_min([]))
        self.assertIsNone(soak.floor_slope_per_min([(0, 400.0)]))


if __name__ == "__main__":
    unittest.main()
