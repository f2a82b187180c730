-- The manual page keeps a link's text and drops its target, a page of this repository.
function Link(link)
  return link.content
end
