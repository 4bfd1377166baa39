/* The baseline of the counted costs: a C program that does nothing, on
   the same C library the tool links against and nothing else. */
int main(void) {
    return 0;
}
