// replaced by the session sources
