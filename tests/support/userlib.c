/* tests/support/userlib.c: a user library for the import-block tests. */
int kv_triple(int x) { return 3 * x; }

/* The shape CallDLL calls: sums the input bank's bytes into the output
   bank's first four bytes and returns the input size. */
int kv_sum(void* in, int in_size, void* out, int out_size) {
    const unsigned char* p = (const unsigned char*)in;
    int sum = 0;
    for (int i = 0; i < in_size; ++i) sum += p[i];
    if (out && out_size >= 4) *(int*)out = sum;
    return in_size;
}
