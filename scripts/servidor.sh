# shellcheck shell=bash
# Sourced by the scripts that run the throwaway server of scripts/testdb.
#   . scripts/servidor.sh
#   inicia_servidor [CLEANING]   CLEANING: the caller's own, run at exit after
#                                the server's stop
# The stop is armed before the server starts, so a start that fails half-way,
# an error or a signal still stops what was started; scripts/testdb start
# fails with the server's log when it never answers.
inicia_servidor() {
  # shellcheck disable=SC2064  # the caller's cleaning, fixed now
  trap "scripts/testdb stop >/dev/null 2>&1 || true; ${1:-}" EXIT
  trap 'exit 130' INT TERM HUP
  scripts/testdb start >/dev/null
}
