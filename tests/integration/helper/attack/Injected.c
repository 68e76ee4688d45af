// Loaded into a signed client by a debugger (dlopen called in the stopped
// process): its mere presence is what the helper must see.
int helperTestInjected(void) {
    return 42;
}
