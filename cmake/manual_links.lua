-- The manual page keeps a link's text and drops its target, a page of this repository, which is
-- not installed with it: a link named by its page's file name says where that page is.
function Link(link)
  local page = link.target:gsub("#.*$", "")
  local name = page:gsub("^.*/", "")
  if pandoc.utils.stringify(link.content) ~= name then
    return link.content
  end
  -- The manual is in docs/; ../ leads to the top of the source tree.
  local path = page:match("^%.%./(.*)$") or ("docs/" .. page)
  return pandoc.Str(path .. " in the source tree")
end
