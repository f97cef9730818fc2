#!/usr/bin/env bash
# Checks that every project include in the libraries points along the module order:
#   core <- spanlet <- transform;  core <- datastore;  {datastore, transform} <- query <- server
# and, inside the server, that server/api/ (the operation layer) and server/http/ (the HTTP
# application) include nothing from the server's other rooms. Prints each include against the
# order as "file:line: <include>" and exits 1 when there is one; tests and benchmarks may include
# anything.
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders a file of each place may include from (the first match of the file's path wins).
RULES=(
  "server/api/:core spanlet datastore transform query server/api"
  "server/http/:core server/http"
  "server/:core spanlet datastore transform query server"
  "query/:core spanlet datastore transform query"
  "transform/:core spanlet transform"
  "datastore/:core datastore"
  "spanlet/:core spanlet"
  "core/:core"
)
# Top-level folders that hold project headers; includes of anything else (<...>, httplib.h) are
# not the project's and are not checked.
MODULES="core spanlet datastore transform query server"

allowed_for() {
  local file=$1 rule
  for rule in "${RULES[@]}"; do
    if [[ $file == "${rule%%:*}"* ]]; then
      echo "${rule#*:}"
      return
    fi
  done
}

bad=0
while IFS= read -r file; do
  allowed=$(allowed_for "$file")
  [ -n "$allowed" ] || continue
  while IFS=: read -r line target; do
    top=${target%%/*}
    [[ " $MODULES " == *" $top "* ]] || continue
    ok=0
    for prefix in $allowed; do
      if [[ $target == "$prefix/"* ]]; then ok=1; break; fi
    done
    if [ $ok -eq 0 ]; then
      echo "$file:$line: #include \"$target\" goes against the module order"
      bad=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
    sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1:\2/')
done < <(git ls-files -co --exclude-standard -- '*.h' '*.cc' |
  grep -E '^(core|spanlet|datastore|transform|query|server)/')

if [ $bad -ne 0 ]; then
  echo "include check: includes against the module order (see README, Development)" >&2
  exit 1
fi
echo "include check: every include follows the module order"
