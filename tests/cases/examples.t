The examples shipped in examples/ give the output their READMEs promise.

=== the quick-start example
sh: exec qz "$QZ_SOURCE_DIR/examples/hello.qz"
--- <stdout>
Hello, world!
