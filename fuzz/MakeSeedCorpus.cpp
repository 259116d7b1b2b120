// Writes the fuzzer's seed corpus (a few small instruments built by the
// fixture writer) into the folder given as the only argument.

#include "FuzzInstruments.h"
#include "SeedCorpus.h"

int main(int argc, char** argv)
{
    return fuzzing::writeSeedCorpus(argc, argv, fuzzing::seedInstruments());
}
