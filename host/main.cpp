/*
 * Entry point that prints one fixed line to standard output and exits with status 0.
 */
#include <cstdio>
int main() { std::puts("headless-host: not yet"); return 0; }
