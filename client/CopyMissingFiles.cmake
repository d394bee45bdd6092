# Copies every file below SOURCE_DIR to the same place below TARGET_DIR unless it exists there.
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(file ${files})
  if(NOT EXISTS ${TARGET_DIR}/${file})
    get_filename_component(dir ${TARGET_DIR}/${file} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${SOURCE_DIR}/${file} ${TARGET_DIR}/${file})
  endif()
endforeach()
