// a comment
int main() { return 0; } /* end */
