# ctest and gtest_discover_tests run each test program through this. Now and
# then, with many programs starting at once in a new prefix, Wine fails to
# start one and it ends before printing anything; such a run is tried once
# more. A test program prints its banner before any test runs, so a failure
# after output is the program's own and stands as it is.
output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT
for try in 1 2; do
  WINEDEBUG=-all wine "$@" | tee "$output"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$output" ] || [ "$try" -eq 2 ]; then
    exit "$status"
  fi
  echo "wine-run.sh: $1 ended with status $status before printing anything; starting it again" >&2
done
