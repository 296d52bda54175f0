"""The generator's one source of draws, with a sequence that this project fixes.

Python's own random module may change what choice, randrange, shuffle or lognormvariate make of
its numbers from one version to the next; the committed images and tables would then no longer
be what the generator writes. Draws is splitmix64: a 64-bit state advanced by a constant, each
output mixed by two multiply-xorshift rounds. Everything below is built on it with integer
arithmetic and with float operations that IEEE 754 rounds exactly (+, -, *, /, ldexp), so a seed
gives the same draws in every Python on every machine.
"""
import hashlib
import math

MASK = (1 << 64) - 1


def seed_of(text):
    """A seed for a name: the first 8 bytes of its SHA-256."""
    return int.from_bytes(hashlib.sha256(text.encode()).digest()[:8], "little")


class Draws:
    def __init__(self, seed):
        self.state = seed & MASK

    def next64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        """A whole number 0 <= k < n, every one equally likely."""
        if n <= 0:
            raise ValueError(f"no number below {n}")
        limit = (1 << 64) - (1 << 64) % n  # draws at or above it would favour the small numbers
        while True:
            v = self.next64()
            if v < limit:
                return v % n

    def between(self, low, high):
        """A whole number low <= k < high."""
        return low + self.below(high - low)

    def choice(self, items):
        return items[self.below(len(items))]

    def shuffled(self, items):
        """A new list of the items in random order (Fisher-Yates)."""
        out = list(items)
        for i in range(len(out) - 1, 0, -1):
            j = self.below(i + 1)
            out[i], out[j] = out[j], out[i]
        return out

    def unit(self):
        """A float 0 <= x < 1 with 53 random bits."""
        return (self.next64() >> 11) * (1.0 / (1 << 53))

    def spread_weight(self, sigma):
        """A positive weight whose base-2 logarithm is about normal with deviation sigma / ln 2:
        a log-normal shape with a long tail, from the sum of four units (near normal) and 2 to that
        power taken piecewise linearly (no library function between the draws and the weight)."""
        z = (self.unit() + self.unit() + self.unit() + self.unit() - 2.0) * SQRT3
        exponent = z * sigma * LOG2_E
        whole = math.floor(exponent)
        return math.ldexp(1.0 + (exponent - whole), whole)


SQRT3 = 1.7320508075688772  # sqrt(3): four units then have variance 1
LOG2_E = 1.4426950408889634  # 1 / ln 2
