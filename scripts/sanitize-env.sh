# Sourced by the sanitizer and fuzz scripts: every report is fatal, and only
# leaks that Qt, fontconfig and other system libraries keep on purpose are
# let through (scripts/lsan.supp); a leak in our own code fails the run.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
