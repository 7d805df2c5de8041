# The part of a Debian machine-readable copyright file that covers some of its source files:
#   awk -v paths="FILE..." -v common=/usr/share/common-licenses -f dep5.awk debian/copyright
# For each path (as the source package names it) the last "Files:" paragraph that matches it
# counts, as the format says. Prints those paragraphs' copyright lines and licences, then the full
# text of each licence they name: from the file's own "License:" paragraphs, or from Debian's
# common licences where the file only points there.

function field(paragraph, name,    lines, n, i, out, on) {
    n = split(paragraph, lines, "\n")
    out = ""
    on = 0
    for (i = 1; i <= n; i++) {
        if (lines[i] ~ "^" name ":") {
            out = substr(lines[i], length(name) + 2)
            on = 1
        } else if (on && lines[i] ~ /^[ \t]/) {
            out = out "\n" lines[i]
        } else {
            on = 0
        }
    }
    return out
}

function trim(s) {
    sub(/^[ \t\n]+/, "", s)
    sub(/[ \t\n]+$/, "", s)
    return s
}

function glob_regex(glob,    re) {
    re = glob
    gsub(/[][\\.^$+(){}|]/, "\\\\&", re)
    gsub(/\*/, ".*", re)
    gsub(/\?/, ".", re)
    return "^" re "$"
}

# The licence names an expression like "LGPL-3 or GPL-2", "libjpeg and BSD-3-clause" or
# "GPL-3 with Qt-1.0 exception" is made of.
function names_of(expression, out,    parts, n, i, name) {
    gsub(/,/, " ", expression)
    n = split(expression, parts, /[ \t]+(or|and)[ \t]+/)
    for (i = 1; i <= n; i++) {
        name = trim(parts[i])
        sub(/[ \t]+with[ \t]+.*$/, "", name)
        if (name != "")
            out[name] = 1
    }
}

# A licence body as text: the leading space of each line goes, and a lone "." is an empty line.
function body_text(body,    lines, n, i, out, line) {
    n = split(body, lines, "\n")
    out = ""
    for (i = 1; i <= n; i++) {
        line = lines[i]
        sub(/^ /, "", line)
        sub(/[ \t]+$/, "", line)
        if (line == ".")
            line = ""
        out = out line "\n"
    }
    return out
}

BEGIN {
    RS = ""
    FS = "\n"
    count = 0
}

{
    files = field($0, "Files")
    license = field($0, "License")
    name = trim(license)
    sub(/\n.*/, "", name)
    body = license
    if (index(body, "\n"))
        body = substr(body, index(body, "\n") + 1)
    else
        body = ""
    if (files == "") {
        if (name != "" && body != "")
            text[name] = body
        next
    }
    count++
    paragraph_files[count] = files
    paragraph_copyright[count] = trim(field($0, "Copyright"))
    paragraph_license[count] = name
    if (body != "" && !(name in text))
        text[name] = body
}

END {
    n = split(paths, wanted, " ")
    for (i = 1; i <= n; i++) {
        found = 0
        for (p = 1; p <= count; p++) {
            m = split(paragraph_files[p], globs, /[ \t\n]+/)
            for (g = 1; g <= m; g++)
                if (globs[g] != "" && wanted[i] ~ glob_regex(globs[g]))
                    found = p
        }
        if (!found) {
            print "dep5.awk: no paragraph covers " wanted[i] > "/dev/stderr"
            failed = 1
            continue
        }
        used[found] = 1
    }
    if (failed)
        exit 1
    for (p = 1; p <= count; p++) {
        if (!(p in used))
            continue
        copyright = paragraph_copyright[p]
        gsub(/\n[ \t]+/, "\n  ", copyright)
        print "Copyright: " copyright
        print "License: " paragraph_license[p]
        print ""
        names_of(paragraph_license[p], licences)
    }
    RS = "\n"
    for (name in licences) {
        if (name in text && text[name] !~ /\/usr\/share\/common-licenses\//) {
            print "----- " name " -----"
            printf "%s\n", body_text(text[name])
        } else if ((getline line < (common "/" name)) > 0) {
            print "----- " name " -----"
            print line
            while ((getline line < (common "/" name)) > 0)
                print line
            print ""
        } else {
            print "dep5.awk: no text for the licence " name > "/dev/stderr"
            exit 1
        }
    }
}
