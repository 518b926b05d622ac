# Sourced by the build scripts: puts the build's own node first on PATH when there is one.
# install-deps.sh brings it (into build/node, or VO_NODE_DIR) only when the system's node is too
# old for the frontend's tools; the system's node is never replaced.
vo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vo_node_dir=${VO_NODE_DIR:-$vo_root/build/node}
case ":$PATH:" in
  *":$vo_node_dir/bin:"*) ;;
  *) PATH="$vo_node_dir/bin:$PATH" ;;
esac
export PATH
