// a folder no rule names
