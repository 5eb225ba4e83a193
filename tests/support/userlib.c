/* tests/support/userlib.c: a user library for the import-block tests. */
int kv_triple(int x) { return 3 * x; }
