// A plain program: the version-information fixtures are copies of it with blocks added.
int main() {
  return 0;
}
