# Sourced by the scripts: where per-machine builds of dependencies are kept.
GM3_DEPS_CACHE="${GM3_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/gravenmoor3}"
export GM3_DEPS_CACHE
