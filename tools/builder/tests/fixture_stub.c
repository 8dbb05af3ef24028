/* A minimal Windows program that carries the configuration block as the real
   stub does: the marker once, in initialised data, the completeness word 0 and
   the reserved word 8. Built for PE32 and PE32+ to exercise the builder. */
unsigned char SfxConfig[58] __attribute__((used)) = {
    'Q', 'R', 'D', 0x01, 's', 'f', 'x', 0x02, [44] = 8,
};

int fixtureEntry(void) { return SfxConfig[42]; }
