// Corvane entry: the elevated assistant. It starts, and later serves one command per run.
#include "platform/standard_streams.h"

int main(int, char**) {
    plat::PrepareStandardStreams();
    return 0;
}
