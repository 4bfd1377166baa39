// The baseline for heap counts: what the C++ runtime allocates by itself.
int main() {
    return 0;
}
