# Warnings for our own targets; errors when TAVRIX_WARNINGS_AS_ERRORS is on.
function(tavrix_set_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${TAVRIX_WARNINGS_AS_ERRORS}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
            -Wno-sign-conversion $<$<BOOL:${TAVRIX_WARNINGS_AS_ERRORS}>:-Werror>)
    endif()
endfunction()
