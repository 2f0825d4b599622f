# cmake -DDIST=<ui/dist> -DOUT=<file.c> -P embed_page.cmake
# Lists every file of the built page in a GResource bundle under /brask/page and compiles it to C.
# Without a built page a one-file stand-in tells the user how to build it.
get_filename_component(out_dir ${OUT} DIRECTORY)
set(work ${out_dir}/page)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
if(EXISTS ${DIST}/index.html)
  file(COPY ${DIST}/ DESTINATION ${work})
else()
  file(WRITE ${work}/index.html
    "<!doctype html><meta charset=utf-8><title>Brask</title><p>The page was not built: run <code>make ui</code>.</p>\n")
endif()
file(GLOB_RECURSE files RELATIVE ${work} ${work}/*)
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/brask/page\">\n")
foreach(f ${files})
  string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${work}/../page.gresource.xml "${xml}")
execute_process(
  COMMAND glib-compile-resources --generate-source --c-name brask_page
          --sourcedir=${work} --target=${OUT}.new ${work}/../page.gresource.xml
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed")
endif()
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
