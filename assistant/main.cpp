// Corvane entry: the elevated assistant. It starts, and later serves one command per run.
int main(int, char**) { return 0; }
