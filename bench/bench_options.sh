# Sourced by the benchmark scripts for the options and checks they share; never run by itself.
# Before sourcing, a script sets out= (where its runs unpack) and, if it takes more options, names them in
# extra_options (extra_options="small only" takes --small N and --only X into $small and $only, with the
# defaults the script gave them). Sets build, megabytes, runs, work and out from the command line.
build="" megabytes=300 runs=5 work=/tmp/zt-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --megabytes) megabytes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *)
      option=${1#--}
      if [ "$option" != "$1" ] && [[ " ${extra_options:-} " == *" $option "* ]] && [ $# -ge 2 ]; then
        printf -v "$option" '%s' "$2"
        shift 2
      else
        echo "unknown argument $1" >&2
        exit 2
      fi ;;
  esac
done

# need_driver NAME: the benchmark driver bench-bin/NAME of --build, into $driver, with the libraries beside
# it in bin/.
need_driver() {
  driver="$build/bench-bin/$1"
  [ -x "$driver" ] || { echo "--build must name a built tree with bench-bin/$1 and bin/*.so" >&2; exit 2; }
  export ZT_PROGRAM_DIR="$build/bin"
}

# need_tools TOOL...: stops with a message when one of them is not on the PATH.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup.sh --tests --with-bench installs it)" >&2; exit 2; }
  done
}
