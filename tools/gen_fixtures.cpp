// Writes the test media; filled in by the fixture generator work.
int main() { return 0; }
