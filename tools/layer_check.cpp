// tools/layer_check.cpp: the empty program each layer's library is linked
// into whole (see kv_layer_check in CMakeLists.txt); it links only when
// every symbol the layer uses comes from the layer itself or below it.
int main() { return 0; }
