#!/usr/bin/env bash
# Runs a command against a throwaway PostgreSQL cluster of its own (ZOREL_TEST_PG_ENV names
# it), for a test that stops the database under its runs.
#   with_cluster.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=$(mktemp -d)
trap 'bash "$here/../../scripts/lib/pg_cluster.sh" stop "$state"; rm -rf "$state"' EXIT
bash "$here/../../scripts/lib/pg_cluster.sh" start "$state"
ZOREL_TEST_PG_ENV=$state/env "$@"
