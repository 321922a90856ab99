# Sourced by the program tests: reads expected/sections.tsv ("name<TAB>first
# line<TAB>count" rows after a comment line) into section_names (run order),
# section_first and section_count (by name).
read_section_index() {
  section_names=()
  declare -gA section_first=() section_count=()
  local name first count
  while IFS=$'\t' read -r name first count; do
    [[ $name == \#* || -z $name ]] && continue
    section_names+=("$name")
    section_first[$name]=$first
    section_count[$name]=$count
  done <"$1"
}
