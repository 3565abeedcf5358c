The examples shipped in examples/ give the output their README promises.

=== the quick-start example
sh: exec qz "$QZ_SOURCE_DIR/examples/hello.qz"
--- <stdout>
Hello, world!

=== a generated C header
sh: qz "$QZ_SOURCE_DIR/examples/c-header/limits.qz" | cmp - "$QZ_SOURCE_DIR/examples/c-header/limits.h.expected" && echo same

--- <stdout>
same

=== a static site with a shared layout
sh: cd "$QZ_SOURCE_DIR/examples/site" && for p in index about; do qz $p.qz | cmp - $p.html.expected && echo "$p same"; done
--- <stdout>
index same
about same

=== a configuration file for several targets
sh: cd "$QZ_SOURCE_DIR/examples/config" && for t in dev prod; do qz -Dtarget=$t service.qz | cmp - service.$t.expected && echo "$t same"; done
--- <stdout>
dev same
prod same
